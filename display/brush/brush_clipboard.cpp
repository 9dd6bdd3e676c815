// The brush library's side of the system library's clipboard commands: a
// brush's pictures go on offer, and a clipboard image becomes a new brush.
#include "display/brush/brush_record.h"
#include "imaging/bitmap.h"
#include "libs/system/commands/system_clipboard.h"
#include "platform/linux/clipboard.h"
#include "runtime/vm/vm_api.h"

// The brush lends its own pictures: data receives the record's pointers, not copies, so they are
// good only as long as the brush keeps them. All refusals come before the first write, which
// leaves data as it was on an error.
int32_t GetBrushClipboardData(vlObjectHeader *object, vlClipboardData *data) {
    auto *brush = reinterpret_cast<vlBrush *>(object);
    if (brush->kind == BRUSHKIND_VECTOR) return ERR_BRUSHTYPE;
    if (brush->hardware) return ERR_HWBRUSH;
    if (!brush->bitmap) return ERR_FINDBRUSH;
    data->bitMap = brush->bitmap;
    data->mask = brush->mask;
    data->alpha = brush->alpha;
    data->width = brush->width;
    data->height = brush->height;
    return 0;
}

// Takes the pictures out of data whatever the outcome. The brush always gets an automatic
// reference, whose handle is pushed as the script's value.
int32_t PushClipboardBrush(vlVmState *state, vlClipboardData *data) {
    vlObjectRef ref = AutomaticBrushRef();
    const vlErrorCode e = AddBrush(&ref, BRUSHKIND_BITMAP, data->width, data->height, data->width, 0, nullptr,
                                   data->bitMap, data->mask ? MASKCOLOR_REQUESTED : MASKCOLOR_NONE, data->mask,
                                   data->alpha, nullptr);
    if (e != 0) {
        if (data->bitMap) FreeBitMap(data->bitMap);
        FreeMask(data->mask);
        FreeAlphaChannel(data->alpha);
    }
    // Cleared on both paths, because the pictures now belong to the new brush or have just been
    // freed. A caller that cleans up data afterwards must not find them again.
    data->bitMap = nullptr;
    data->mask = nullptr;
    data->alpha = nullptr;
    if (e != 0) return e;
    VmPushLightUserdata(state, ref.handle);
    return 0;
}
