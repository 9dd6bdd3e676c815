// The display, brush and layers libraries' side of the system library's
// clipboard and collector commands, until those libraries are built: there
// are no brushes (no brush is ever found, so none is put on the clipboard,
// and a clipboard image cannot become one) and no layers (nothing is kept
// for them to purge). Those libraries replace these definitions.
#include "base/error_codes.h"
#include "libs/system/commands/system_clipboard.h"

int32_t GetBrushClipboardData(vlObjectHeader *, vlClipboardData *) { return ERR_FINDBRUSH; }

int32_t PushClipboardBrush(vlVmState *, vlClipboardData *) { return ERR_CLIPOPEN; }

void PurgeReleasedObjects(vlVmState *, int32_t) {}
