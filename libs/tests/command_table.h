// Tables of command calls for the command tests: each row names a command
// and its arguments and gives the results it must push or the error code
// it must return; RunTable calls each through the test machine.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/tests/command_harness.h"

namespace libtest {

struct CommandCase {
    const char *command;
    std::vector<Value> arguments;
    std::vector<Value> results;  // when error is 0
    int32_t error;
};

inline void RunTable(const std::vector<CommandCase> &cases) {
    for (const CommandCase &c : cases) {
        const Outcome o = Call(c.command, c.arguments);
        std::string where = c.command;
        for (const Value &v : c.arguments)
            where += " " + (v.type == VM_TSTRING ? "'" + v.text + "'" : std::to_string(v.number));
        EXPECT_EQ(o.error, c.error) << where;
        if (c.error == 0 && o.error == 0) {
            EXPECT_EQ(o.results, c.results) << where;
        }
    }
}

}  // namespace libtest
