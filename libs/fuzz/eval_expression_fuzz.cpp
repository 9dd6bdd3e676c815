// The expression evaluator over arbitrary text, with three variables. It
// must end with a value or one of its error codes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "libs/string/eval_expression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    static const char kNames[] = "x\0y\0long_Name$!\0";
    static const double kValues[] = {2, -3.5, 4294967295.0};
    double result = 0;
    const vlErrorCode e = EvalExpression(text.c_str(), text.size(), size % 2 ? kNames : nullptr, kValues, &result);
    switch (e) {
        case 0:
        case ERR_SYNTAXERROR:
        case ERR_VALUEEXPECTED:
        case ERR_UNMPARENTHESES:
        case ERR_ZERODIVISION:
        case ERR_WRONGOPCST:
        case ERR_COMPLEXEXPR:
            return 0;
        default:
            std::abort();
    }
}
