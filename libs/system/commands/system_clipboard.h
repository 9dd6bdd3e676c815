// The system library's clipboard commands (SetClipboard, GetClipboard,
// PeekClipboard, ClearClipboard) and its collector, memory, error-name,
// language and OpenURL commands. Main thread only.
#pragma once

#include <cstdint>

struct vlVmState;
struct vlObjectHeader;
struct vlClipboardData;

// What the brush and layers libraries lend these commands; the top layer
// fills gSystemObjectHooks at start-up (player/player_libraries.cpp). Each
// member keeps the name of the function it stands for; while one is NULL
// there are no brushes (none is put on the clipboard, a clipboard image
// cannot become one: ERR_FINDBRUSH and ERR_CLIPOPEN) and nothing is kept
// for layers to purge.
struct vlSystemObjectHooks {
    // A brush's pictures and size for the clipboard: 0 or an error code.
    int32_t (*GetBrushClipboardData)(vlObjectHeader *brush, vlClipboardData *data);
    // A new brush (automatic id, its handle pushed) made of the record's
    // pictures, which it takes over: 0 or an error code.
    int32_t (*PushClipboardBrush)(vlVmState *state, vlClipboardData *data);
    // Frees the objects (bit 1 brushes, 2 anims, 4 text objects, 8
    // background pictures) that the script freed while layers still showed
    // them and that no layer shows any more.
    void (*PurgeReleasedObjects)(vlVmState *state, int32_t kinds);
    // The object data list of the layer named by the argument at idIndex (a
    // position or a name in the current output target): 0 with *list set,
    // ERR_NOLAYERS, ERR_LAYERRANGE (ERR_FINDLAYER and ERR_STRORNUM are
    // raised). NULL: no layer exists (ERR_NOLAYERS).
    int32_t (*GetLayerObjectData)(vlVmState *state, int32_t idIndex, struct vlObjectData ***list);
};
extern vlSystemObjectHooks gSystemObjectHooks;

int32_t CmdSetClipboard(vlVmState *state);
int32_t CmdGetClipboard(vlVmState *state);
int32_t CmdPeekClipboard(vlVmState *state);
int32_t CmdClearClipboard(vlVmState *state);

int32_t CmdCollectGarbage(vlVmState *state);
int32_t CmdGCInfo(vlVmState *state);
int32_t CmdGetMemoryInfo(vlVmState *state);
int32_t CmdGetErrorName(vlVmState *state);
int32_t CmdGetSystemLanguage(vlVmState *state);
int32_t CmdGetSystemCountry(vlVmState *state);
int32_t CmdOpenURL(vlVmState *state);
