// The commands of the layers library (their table is in layers_library.cpp).
#pragma once

#include <cstdint>

// Declares the handlers that the layers library's table refers to, all with one signature so that
// a single function pointer type fits them. A handler takes no arguments of its own in C: whatever
// a call passes has to be reached through the state. The state type is only forward declared,
// which is enough for pointers; code that looks inside it needs the full definition.
struct vlVmState;

int32_t CmdUndo(vlVmState *state);
int32_t CmdEnableLayers(vlVmState *state);
int32_t CmdDisableLayers(vlVmState *state);
int32_t CmdSwapLayers(vlVmState *state);
int32_t CmdInsertLayer(vlVmState *state);
int32_t CmdShowLayer(vlVmState *state);
int32_t CmdHideLayer(vlVmState *state);
int32_t CmdRemoveLayer(vlVmState *state);
int32_t CmdFreeLayers(vlVmState *state);
int32_t CmdSetLayerName(vlVmState *state);
int32_t CmdDumpLayers(vlVmState *state);
int32_t CmdGetLayerStyle(vlVmState *state);
int32_t CmdLayerExists(vlVmState *state);
int32_t CmdSetLayerZPos(vlVmState *state);
int32_t CmdTranslateLayer(vlVmState *state);
int32_t CmdSelectLayer(vlVmState *state);
int32_t CmdCreateLayer(vlVmState *state);
int32_t CmdModifyLayerFrames(vlVmState *state);
int32_t CmdGetLayerAtPos(vlVmState *state);
int32_t CmdSetLayerShadow(vlVmState *state);
int32_t CmdSetLayerBorder(vlVmState *state);
int32_t CmdLayerToFront(vlVmState *state);
int32_t CmdLayerToBack(vlVmState *state);
int32_t CmdSetLayerStyle(vlVmState *state);
int32_t CmdSetLayerFilter(vlVmState *state);
int32_t CmdSetLayerAnchor(vlVmState *state);
int32_t CmdTransformLayer(vlVmState *state);
int32_t CmdRotateLayer(vlVmState *state);
int32_t CmdScaleLayer(vlVmState *state);
// One handler stands behind two command names, so a change to its behaviour reaches both.
int32_t CmdSetLayerLight(vlVmState *state);  // also SetLayerTint
int32_t CmdSetLayerTransparency(vlVmState *state);
int32_t CmdAddMove(vlVmState *state);
int32_t CmdClearMove(vlVmState *state);
int32_t CmdDoMove(vlVmState *state);
int32_t CmdNextFrame(vlVmState *state);
int32_t CmdCollision(vlVmState *state);
