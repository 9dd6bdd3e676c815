/*
 * Binds the math command functions to their script names and enters them into the machine.
 * Registration takes the command table first, filling an array of static lifetime for the library
 * registry, then the constants, and seeds the random generators last. If the commands cannot be
 * registered it stops there and returns the error, with no constants entered and nothing seeded.
 */
#include "libs/math/commands/math_library.h"

#include <cstdlib>
#include <ctime>

#include "libs/library_registration.h"
#include "libs/math/commands/math_commands.h"
#include "libs/math/math_constants.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"

namespace {

// The command table, in its fixed order.
const vlVmCommand kMathCommands[] = {
    {"Abs", CmdAbs},       {"Sin", CmdSin},       {"Cos", CmdCos},         {"Tan", CmdTan},
    {"ASin", CmdASin},     {"ACos", CmdACos},     {"ATan", CmdATan},       {"ATan2", CmdATan2},
    {"Ceil", CmdCeil},     {"Floor", CmdFloor},   {"Mod", CmdMod},         {"FrExp", CmdFrExp},
    {"LdExp", CmdLdExp},   {"Sqrt", CmdSqrt},     {"Min", CmdMin},         {"Max", CmdMax},
    {"Log", CmdLog},       {"Ld", CmdLd},         {"Ln", CmdLn},           {"Exp", CmdExp},
    {"Deg", CmdDeg},       {"Pow", CmdPow},       {"Rad", CmdRad},         {"Rnd", CmdRnd},
    {"RndF", CmdRndF},     {"Add", CmdAdd},       {"Sub", CmdSub},         {"Div", CmdDiv},
    {"Mul", CmdMul},       {"Round", CmdRound},   {"Int", CmdInt},         {"Frac", CmdFrac},
    {"Shr", CmdShr},       {"Shl", CmdShl},       {"Rt", CmdRt},           {"Wrap", CmdWrap},
    {"Limit", CmdLimit},   {"BitSet", CmdBitSet}, {"BitTest", CmdBitTest}, {"BitClear", CmdBitClear},
    {"BitXor", CmdBitXor}, {"BitComplement", CmdBitComplement},            {"Sgn", CmdSgn},
    {"Sar", CmdSar},       {"Ror", CmdRor},       {"Rol", CmdRol},         {"Cast", CmdCast},
    {"Hypot", CmdHypot},   {nullptr, nullptr},
};
// Counts the end row too, since the registry's rows need a slot for it: 48 commands make 49.
constexpr int32_t kMathCommandCount = sizeof kMathCommands / sizeof kMathCommands[0];

// The library registry keeps its own rows; they must live until shutdown.
vlCommandEntry gMathLibraryRows[kMathCommandCount];

}  // namespace

int32_t RegisterMathLibrary(vlVmState *state) {
    const vlErrorCode e = RegisterLibraryCommands(state, "math", kMathCommands, gMathLibraryRows);
    if (e != 0) return e;
    RegisterLibraryConstants(state, gMathConstants);
    // One time value seeds both generators. Rnd and RndF draw from drand48, so srand48 is the call
    // that matters to them; two starts within the same second give the same draws.
    const long seconds = static_cast<long>(std::time(nullptr));
    std::srand(static_cast<unsigned>(seconds));
    srand48(seconds);
    return 0;
}
