// The math library's command functions, in the order of its command table.
#pragma once

#include <cstdint>

// Declares the functions that the library's command table pairs with script names. They share one
// signature, so the table can hold them as plain function pointers. Each reads its arguments from
// the machine's stack, pushes its results there and returns how many it pushed, or an error code
// when the computation refuses its operands.
struct vlVmState;

int32_t CmdAbs(vlVmState *state);
int32_t CmdSin(vlVmState *state);
int32_t CmdCos(vlVmState *state);
int32_t CmdTan(vlVmState *state);
int32_t CmdASin(vlVmState *state);
int32_t CmdACos(vlVmState *state);
int32_t CmdATan(vlVmState *state);
int32_t CmdATan2(vlVmState *state);
int32_t CmdCeil(vlVmState *state);
int32_t CmdFloor(vlVmState *state);
int32_t CmdMod(vlVmState *state);
// The one command here with two results, so it returns 2.
int32_t CmdFrExp(vlVmState *state);
int32_t CmdLdExp(vlVmState *state);
int32_t CmdSqrt(vlVmState *state);
int32_t CmdMin(vlVmState *state);
int32_t CmdMax(vlVmState *state);
int32_t CmdLog(vlVmState *state);
int32_t CmdLd(vlVmState *state);
int32_t CmdLn(vlVmState *state);
int32_t CmdExp(vlVmState *state);
int32_t CmdDeg(vlVmState *state);
int32_t CmdPow(vlVmState *state);
int32_t CmdRad(vlVmState *state);
// Draws from the same drand48 sequence as CmdRndF, which RegisterMathLibrary seeds.
int32_t CmdRnd(vlVmState *state);
int32_t CmdRndF(vlVmState *state);
int32_t CmdAdd(vlVmState *state);
int32_t CmdSub(vlVmState *state);
int32_t CmdDiv(vlVmState *state);
int32_t CmdMul(vlVmState *state);
int32_t CmdRound(vlVmState *state);
int32_t CmdInt(vlVmState *state);
int32_t CmdFrac(vlVmState *state);
int32_t CmdShr(vlVmState *state);
int32_t CmdShl(vlVmState *state);
int32_t CmdRt(vlVmState *state);
int32_t CmdWrap(vlVmState *state);
int32_t CmdLimit(vlVmState *state);
int32_t CmdBitSet(vlVmState *state);
int32_t CmdBitTest(vlVmState *state);
int32_t CmdBitClear(vlVmState *state);
int32_t CmdBitXor(vlVmState *state);
int32_t CmdBitComplement(vlVmState *state);
int32_t CmdSgn(vlVmState *state);
int32_t CmdSar(vlVmState *state);
int32_t CmdRor(vlVmState *state);
int32_t CmdRol(vlVmState *state);
int32_t CmdCast(vlVmState *state);
int32_t CmdHypot(vlVmState *state);
