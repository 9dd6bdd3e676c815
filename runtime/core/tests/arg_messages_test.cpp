// The messages of the argument readers' errors: the code with the argument's
// index or the field's name filled in.
#include "runtime/core/errors.h"
#include "runtime/vm/tests/api_test_util.h"

namespace {

using apitest::ApiTest;

TEST_F(ApiTest, ReaderErrorsGiveTheirMessages) {
    EXPECT_EQ(RunCommand([](vlVmState *s) { GetArgNumber(s, 2); }, [](vlVmState *s) { VmPushNumber(s, 1); }),
              ERR_NUMEXPECTED);
    char message[256];
    ErrorMessageText(ERR_NUMEXPECTED, message, sizeof message);
    EXPECT_STREQ(message, "Number expected in argument 2!");
    EXPECT_EQ(RunCommand([](vlVmState *s) { CheckFieldString(s, 1, nullptr, "name"); },
                         [](vlVmState *s) { VmNewTable(s); }),
              ERR_STRTABLEARG);
    ErrorMessageText(ERR_STRTABLEARG, message, sizeof message);
    EXPECT_STREQ(message, "String expected in table argument \"name\"!");
}

}  // namespace
