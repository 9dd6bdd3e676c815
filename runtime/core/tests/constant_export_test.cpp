// The constant export over the virtual machine's registry table "constants".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_state.h"

namespace {

// Checks that WriteConstantNames writes the names registered with a last argument of 0, one per
// line in lower case, and leaves out those registered with 1. The text file it writes is turned
// back into lines here, and a file that cannot be opened reads as an empty list.
std::vector<std::string> Lines(const std::string &path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(ConstantExport, ListsLibraryConstantsButNotUserConstants) {
    vlVmState *state = VmOpen();
    ASSERT_NE(state, nullptr);
    const char *dir = getenv("VL_BINARY_DIR");
    std::string out = std::string(dir ? dir : "/tmp") + "/export_constants.txt";
    // Drops output left by an earlier run, which the check for an empty file would otherwise read.
    remove(out.c_str());
    // Without a "constants" table the file holds nothing.
    WriteConstantNames(state, out.c_str());
    EXPECT_TRUE(Lines(out).empty());
    const vlVmConstant library[] = {{"CENTER", nullptr, -100000}, {"LINEAR", nullptr, 2},
                                    {"DefaultFont", "topaz", 0}, {nullptr, nullptr, 0}};
    const vlVmConstant user[] = {{"MYLEVEL", nullptr, 3}, {nullptr, nullptr, 0}};
    RegisterConstants(state, library, 0);
    RegisterConstants(state, user, 1);
    int32_t top = VmGetTop(state);
    WriteConstantNames(state, out.c_str());
    // The export has to leave the stack as deep as it found it.
    EXPECT_EQ(VmGetTop(state), top);
    std::vector<std::string> lines = Lines(out);
    // Sorted because the order of names in the file is not part of the check.
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expected = {"center", "defaultfont", "linear"};
    EXPECT_EQ(lines, expected);
    WriteConstantNames(state, "/nonexistent-dir/x/constants.txt");
    WriteConstantNames(nullptr, out.c_str());
    VmClose(state);
    remove(out.c_str());
}

}  // namespace
