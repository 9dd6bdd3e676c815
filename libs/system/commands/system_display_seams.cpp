// The display, brush and layers libraries' side of the system library's
// clipboard and collector commands, until those libraries are built: there
// are no brushes (no brush is ever found, so none is put on the clipboard,
// and a clipboard image cannot become one) and no layers (nothing is kept
// for them to purge). Those libraries replace these definitions.
#include "base/error_codes.h"
#include "imaging/bitmap.h"
#include "libs/system/commands/system_clipboard.h"
#include "platform/linux/clipboard.h"

int32_t GetBrushClipboardData(vlObjectHeader *, vlClipboardData *) { return ERR_FINDBRUSH; }

// The picture read from the clipboard is the caller's: it is freed here.
int32_t PushClipboardBrush(vlVmState *, vlClipboardData *data) {
    FreeBitMap(data->bitMap);
    FreeAlphaChannel(data->alpha);
    data->bitMap = nullptr;
    data->alpha = nullptr;
    return ERR_CLIPOPEN;
}

void PurgeReleasedObjects(vlVmState *, int32_t) {}
