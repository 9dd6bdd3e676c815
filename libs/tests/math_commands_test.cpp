// The math library's commands through the machine: a table of (command,
// arguments) -> results or error code with the edge cases, argument
// counts, libm agreement for the wrappers and the random commands' ranges.
#if __has_include("runtime/vm/vm_aux.h") && __has_include("runtime/core/arg_accessors.h")
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "libs/tests/command_table.h"

namespace {

using libtest::Call;
using libtest::Outcome;
using libtest::RunTable;
using libtest::Value;

// Each row gives a command, its arguments, the expected results and the error code; a row with an
// error expects no results. Round takes halves to the even neighbour, so 2.5 gives 2 and 3.5 gives
// 4. Wrap brings 11 into 0 to 10 as 11 - 10 = 1, and -1 as 9. BitTest must refuse 4294967299,
// which is 2^32 + 3 and would pass as bit 3 if cut to 32 bits.
TEST(MathCommands, Table) {
    // The bit commands work on 32 bits: Shr sees -8 as 4294967288 and halves it to 2147483644,
    // while Sar keeps the sign and gives -4. Shl by 33 shifts by 1. In the rotations and Cast the
    // last argument picks the width, 7 for 8 bits and 6 for 16, so Rol by 9 on a byte turns by 1,
    // and Ror by -1 turns left. Cast's middle argument asks for a signed result: 255 becomes 255 -
    // 256 = -1.
    RunTable({
        {"Round", {2.5}, {2}, 0},
        {"Round", {3.5}, {4}, 0},
        {"Int", {-2.7}, {-2}, 0},
        {"Frac", {-2.75}, {-0.75}, 0},
        {"Wrap", {11, 0, 10}, {1}, 0},
        {"Wrap", {-1, 0, 10}, {9}, 0},
        {"Limit", {5, 0, 3}, {3}, 0},
        {"BitSet", {0, 31}, {2147483648.0}, 0},
        {"BitSet", {0, 32}, {}, ERR_WRONGUSAGE},
        {"BitClear", {-1, 0}, {4294967294.0}, 0},
        {"BitTest", {8, 3}, {1}, 0},
        {"BitTest", {8, 4294967299.0}, {}, ERR_WRONGUSAGE},
        {"BitComplement", {0}, {4294967295.0}, 0},
        {"BitXor", {4294967295.0, 255}, {4294967040.0}, 0},
        {"Sar", {-8, 1}, {-4}, 0},
        {"Shr", {-8, 1}, {2147483644.0}, 0},
        {"Shl", {1, 33}, {2}, 0},
        {"Rol", {1, 1, 7}, {2}, 0},
        {"Rol", {128, 1, 7}, {1}, 0},
        {"Rol", {1, 1, 9}, {}, ERR_WRONGUSAGE},
        {"Rol", {1, 9, 7}, {2}, 0},
        {"Ror", {1, 1}, {2147483648.0}, 0},
        {"Ror", {1, -1, 6}, {2}, 0},
        {"Cast", {255, 1, 7}, {-1}, 0},
        {"Cast", {65535, 0, 6}, {65535}, 0},
        {"Cast", {1, 1, 2}, {}, ERR_WRONGUSAGE},
        {"Rnd", {1}, {0}, 0},
        {"Rnd", {0}, {0}, 0},
        {"Rnd", {-1}, {}, ERR_WRONGUSAGE},
        {"Div", {1, 0}, {}, ERR_ZERODIVISION},
        {"Div", {1, 4}, {0.25}, 0},
        {"Mod", {7, 0}, {}, ERR_ZERODIVISION},
        {"Mod", {-7, 3}, {-1}, 0},
        {"Rt", {8, 0}, {}, ERR_ZERODIVISION},
        {"Rt", {8, -3}, {}, ERR_WRONGUSAGE},
        {"Min", {3, 1, 2}, {1}, 0},
        {"Max", {3, 1, 7, 2}, {7}, 0},
        {"Max", {3}, {}, ERR_MISSINGPARAMTR},
        {"Sgn", {-5}, {-1}, 0},
        {"Add", {1, 2}, {3}, 0},
        {"Sub", {1, 2}, {-1}, 0},
        {"Mul", {3, 2}, {6}, 0},
        {"FrExp", {8}, {0.5, 4}, 0},
        {"LdExp", {0.5, 4}, {8}, 0},
        {"Log", {1000, 10}, {3}, 0},
        {"Ld", {8}, {3}, 0},
        {"Deg", {M_PI}, {180}, 0},
        {"Abs", {}, {}, ERR_MISSINGPARAMTR},
        {"Abs", {1, 2}, {}, ERR_TOOMANYARGS},
        {"RndF", {1}, {}, ERR_TOOMANYARGS},
        {"Sqrt", {"16"}, {4}, 0},  // a numeric string converts
        {"Sqrt", {Value()}, {0}, 0},  // nil reads 0
    });
}

// Results are compared exactly, not within a tolerance. A wrapper that passed its argument through
// a narrower type or computed the function another way could fail on the last bit.
TEST(MathCommands, WrappersAreLibm) {
    const double xs[] = {-3.7, -0.5, 0, 0.25, 1, 2.5, 100};
    for (double x : xs) {
        EXPECT_EQ(Call("Sin", {x}).results, std::vector<Value>{std::sin(x)}) << x;
        EXPECT_EQ(Call("Cos", {x}).results, std::vector<Value>{std::cos(x)}) << x;
        EXPECT_EQ(Call("Tan", {x}).results, std::vector<Value>{std::tan(x)}) << x;
        EXPECT_EQ(Call("ATan", {x}).results, std::vector<Value>{std::atan(x)}) << x;
        EXPECT_EQ(Call("Exp", {x}).results, std::vector<Value>{std::exp(x)}) << x;
        EXPECT_EQ(Call("Ceil", {x}).results, std::vector<Value>{std::ceil(x)}) << x;
        EXPECT_EQ(Call("Floor", {x}).results, std::vector<Value>{std::floor(x)}) << x;
        EXPECT_EQ(Call("Abs", {x}).results, std::vector<Value>{std::fabs(x)}) << x;
        EXPECT_EQ(Call("ATan2", {x, 2}).results, std::vector<Value>{std::atan2(x, 2)}) << x;
        EXPECT_EQ(Call("Pow", {2, x}).results, std::vector<Value>{std::pow(2, x)}) << x;
        EXPECT_EQ(Call("Hypot", {x, 3}).results, std::vector<Value>{std::hypot(x, 3)}) << x;
        // Outside their domains these functions return NaN, which is unequal even to itself, so an
        // exact comparison could not succeed there. Ln at 0 would be infinite.
        if (x > 0) {
            EXPECT_EQ(Call("Ln", {x}).results, std::vector<Value>{std::log(x)}) << x;
            EXPECT_EQ(Call("Sqrt", {x}).results, std::vector<Value>{std::sqrt(x)}) << x;
        }
        // From the samples, -0.5, 0, 0.25 and 1 pass; the others lie outside the arc functions'
        // domain.
        if (x >= -1 && x <= 1) {
            EXPECT_EQ(Call("ASin", {x}).results, std::vector<Value>{std::asin(x)}) << x;
            EXPECT_EQ(Call("ACos", {x}).results, std::vector<Value>{std::acos(x)}) << x;
        }
    }
}

// The draws can't be predicted, so the test checks only what must hold for each one: Rnd with 10
// yields a whole number from 0 to 9, and RndF stays below 1.
TEST(MathCommands, RandomRanges) {
    for (int i = 0; i < 500; i++) {
        const Outcome r = Call("Rnd", {10});
        ASSERT_EQ(r.error, 0);
        EXPECT_GE(r.results[0].number, 0);
        EXPECT_LE(r.results[0].number, 9);
        // A value equal to its own truncation has no fraction.
        EXPECT_EQ(r.results[0].number, std::trunc(r.results[0].number));
        const Outcome f = Call("RndF", {});
        ASSERT_EQ(f.error, 0);
        EXPECT_GE(f.results[0].number, 0);
        EXPECT_LT(f.results[0].number, 1);
    }
}

// A constant comes back either as text or as a number. The null text marks PI as numeric, and the
// number starts at 0 so that a lookup that failed to fill it would show.
TEST(MathCommands, PiConstant) {
    vlVmState *state = libtest::Machine();
    const char *text = nullptr;
    double number = 0;
    ASSERT_EQ(LookupConstant(state, "PI", &text, &number), 1);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(number, 3.141592653589793);
}

}  // namespace
#endif
