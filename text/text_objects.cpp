#include "text/text_objects.h"

#include <cstring>
#include <new>

#include "base/error_codes.h"
#include "base/run_globals.h"
#include "imaging/bitmap.h"
#include "imaging/ops/image_frame.h"
#include "libs/library_objects.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/object_data.h"
#include "runtime/vm/vm_aux.h"
#include "text/font_ops.h"
#include "text/text_library.h"

namespace {

int32_t *CopyInts(const int32_t *source, int32_t count, int32_t *ok) {
    if (source == nullptr || count <= 0) return nullptr;
    auto *copy = static_cast<int32_t *>(AllocMemory(count * 4, 0));
    if (copy == nullptr) *ok = 0;
    else std::memcpy(copy, source, static_cast<size_t>(count) * 4);
    return copy;
}

void ReleaseObject(vlVmState *state, vlObjectHeader *object) {
    auto *t = reinterpret_cast<vlTextObject *>(object);
    FreeTextObjectContents(state, t);
    FreeMemory(t);
}

// Reads the optional align, word-wrap width and encoding of
// CreateTextObject (a table as argument 3 when there are exactly 3).
int32_t ReadObjectOptions(vlVmState *state, vlTextBlock *block) {
    const int32_t arguments = VmGetTop(state);
    int32_t align = TEXTALIGN_LEFT, wrap = 0, encoding = gTextEncoding;
    if (arguments == 3 && VmType(state, 3) == VM_TTABLE) {
        int32_t colour = 0, found = 0;
        GetTableFieldNumber(state, 3, "align", &align, nullptr);
        GetTableFieldNumber(state, 3, "wordwrap", &wrap, nullptr);
        GetTableFieldNumber(state, 3, "encoding", &encoding, nullptr);
        GetTableFieldInteger(state, 3, "color", &colour, &found);
        if (found) block->style.colour = static_cast<uint32_t>(colour);
    } else {
        align = GetArgIntegerOpt(state, 3, TEXTALIGN_LEFT);
        wrap = GetArgIntegerOpt(state, 4, 0);
        encoding = GetArgIntegerOpt(state, 5, gTextEncoding);
    }
    if (wrap < 0 || (encoding != ENCODING_ISO8859_1 && encoding != ENCODING_UTF8)) return ERR_WRONGUSAGE;
    block->align = align;
    block->rightMargin = wrap;
    block->encoding = encoding;
    return 0;
}

}  // namespace

int32_t RenderTextPicture(vlVmState *state, const vlTextBlock *block, int32_t kind, int32_t noTags,
                          vlTextPicture *out) {
    *out = {};
    vlFont *font = block->style.font != nullptr ? block->style.font : gTopazFont;
    const bool antialias = (block->style.flags & TEXTSTYLE_ANTIALIAS) != 0;
    if (antialias && (font == nullptr || !font->canAntialias)) return ERR_ANTIALIAS;
    vlLayoutOptions options = {};
    options.kind = kind;
    options.noTags = noTags;
    if (kind == TEXTKIND_PRINT) {
        options.startX = block->cursorX - block->leftMargin;
        options.wrapWidth = block->rightMargin - block->leftMargin + 1;
    } else {
        options.wrapWidth = block->rightMargin;
    }
    vlTextLayout layout;
    try {
        const int32_t e = LayoutText(state, block, &options, &layout);
        if (e != 0) return e;
        return RenderTextRuns(block, options.startX, options.wrapWidth, antialias, block->align, 0, &layout, out);
    } catch (const std::bad_alloc &) {
        FreeTextPicture(out);
        return ERR_MEM;
    }
}

int32_t CopyTextDrawRecord(const vlTextBlock *source, vlTextBlock *copy) {
    *copy = *source;
    copy->text = nullptr;
    copy->wordBreaks = nullptr;
    copy->tabResults = nullptr;
    int32_t ok = 1;
    if (source->text != nullptr) {
        copy->text = static_cast<char *>(AllocMemory(source->textLength + 1, 0));
        if (copy->text == nullptr) ok = 0;
        else {
            std::memcpy(copy->text, source->text, static_cast<size_t>(source->textLength));
            copy->text[source->textLength] = 0;
        }
    }
    copy->wordBreaks = CopyInts(source->wordBreaks, source->wordBreakCount, &ok);
    copy->tabResults = CopyInts(source->tabResults, source->tabResultCount, &ok);
    if (!ok) {
        FreeTextDrawRecord(copy);
        return ERR_MEM;
    }
    return 0;
}

void FreeTextDrawRecord(vlTextBlock *block) {
    FreeMemory(block->text);
    FreeMemory(block->wordBreaks);
    FreeMemory(block->tabResults);
    block->text = nullptr;
    block->wordBreaks = nullptr;
    block->tabResults = nullptr;
}

void FreeTextObjectContents(vlVmState *state, vlTextObject *t) {
    if (t->bitmap != nullptr) FreeBitMap(t->bitmap);
    FreeMask(t->mask);
    FreeAlphaChannel(t->alpha);
    t->bitmap = nullptr;
    t->mask = nullptr;
    t->alpha = nullptr;
    FreeTextDrawRecord(&t->block);
    FreeObjectDataList(state, &t->header.objectData);
}

int32_t FindTextObject(vlVmState *, const vlObjectRef *ref, vlTextObject **out, int32_t flags) {
    for (vlObjectHeader *o = gTextObjectList; o != nullptr; o = o->next) {
        auto *t = reinterpret_cast<vlTextObject *>(o);
        if (o->id != ref->id || o->handle != ref->handle || (t->replaced && !(flags & 2))) continue;
        if ((flags & 1) && t->lockCount != 0) return ERR_LOCKEDOBJ;
        *out = t;
        return 0;
    }
    if (ref->handle != nullptr) return ERR_FINDARRAY;
    SetErrorArgNumber(ref->id);
    return ERR_FINDTEXTOBJECT;
}

int32_t FreeTextObjectById(vlVmState *state, const vlObjectRef *ref, int32_t reportMissing) {
    vlTextObject *t = nullptr;
    const int32_t e = FindTextObject(state, ref, &t, 0);
    if (e != 0) return reportMissing ? e : 0;
    if (t->lockCount != 0) return ERR_LOCKEDOBJ;
    // No layer can show a text object until layers exist: it goes at once.
    UnlinkObject(&gTextObjectList, &t->header);
    ReleaseObject(state, &t->header);
    return 0;
}

void FreeTextObjects(vlVmState *state) {
    FreeLibraryObjects(state, &gTextObjectList, ReleaseObject);
}

int32_t CmdCreateTextObject(vlVmState *state) {
    CheckArgCount(state, 2, 5);
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, 1, &isNil);
    size_t length = 0;
    const char *text = GetArgString(state, 2, &length);
    if (length > INT32_MAX - 1) return ERR_MEM;
    vlTextBlock block = {};
    block.style = gTextState;
    block.text = const_cast<char *>(text);
    block.textLength = static_cast<int32_t>(length);
    int32_t e = ReadObjectOptions(state, &block);
    if (e != 0) return e;
    if (!isNil) {
        const vlObjectRef ref = {id, nullptr};
        e = FreeTextObjectById(state, &ref, 0);
        if (e != 0) return e;
    }
    vlTextPicture picture;
    e = RenderTextPicture(state, &block, TEXTKIND_OBJECT, 0, &picture);
    if (e != 0) return e;
    auto *t = static_cast<vlTextObject *>(
        NewLibraryObject(&gTextObjectList, sizeof(vlTextObject), OBJ_TEXTOBJECT, id, isNil));
    if (t == nullptr || CopyTextDrawRecord(&block, &t->block) != 0) {
        if (t != nullptr) {
            UnlinkObject(&gTextObjectList, &t->header);
            FreeMemory(t);
        }
        FreeTextPicture(&picture);
        return ERR_MEM;
    }
    t->bitmap = picture.bitmap;
    t->mask = picture.mask;
    t->alpha = picture.alpha;
    t->width = t->unscaledWidth = t->block.width = picture.width;
    t->height = t->unscaledHeight = t->block.height = picture.height;
    t->leftOffset = picture.left;
    t->topOffset = picture.top;
    return ReturnNewObject(state, t, isNil);
}

int32_t CmdFreeTextObject(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    return FreeTextObjectById(state, &ref, 1);
}

int32_t CmdCopyTextObject(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const vlObjectRef source = GetArgObjectRef(state, 1);
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, 2, &isNil);
    vlTextObject *from = nullptr;
    int32_t e = FindTextObject(state, &source, &from, 0);
    if (e != 0) return e;
    if (!isNil && source.handle == nullptr && id == source.id) return ERR_WRONGUSAGE;
    if (!isNil) {
        const vlObjectRef ref = {id, nullptr};
        e = FreeTextObjectById(state, &ref, 0);
        if (e != 0) return e;
    }
    auto *t = static_cast<vlTextObject *>(AllocMemory(sizeof(vlTextObject), 1));
    if (t == nullptr) return ERR_MEM;
    const int32_t w = from->width, h = from->height;
    if (CopyBitMapRegion(from->bitmap, from->mask, from->alpha, 0, 0, w, h, 0, &t->bitmap, from->mask ? &t->mask : nullptr,
                         from->alpha ? &t->alpha : nullptr) != 0 ||
        CopyTextDrawRecord(&from->block, &t->block) != 0 ||
        CopyObjectDataList(state, from->header.objectData, &t->header.objectData) != 0) {
        FreeTextObjectContents(state, t);
        FreeMemory(t);
        return ERR_MEM;
    }
    t->width = from->width;
    t->height = from->height;
    t->unscaledWidth = from->unscaledWidth;
    t->unscaledHeight = from->unscaledHeight;
    t->leftOffset = from->leftOffset;
    t->topOffset = from->topOffset;
    t->header.type = OBJ_TEXTOBJECT;
    t->header.id = isNil ? 0 : id;
    t->header.handle = isNil ? t : nullptr;
    if (LinkObject(&gTextObjectList, &t->header) != 0) {
        FreeTextObjectContents(state, t);
        FreeMemory(t);
        return ERR_MEM;
    }
    return ReturnNewObject(state, t, isNil);
}
