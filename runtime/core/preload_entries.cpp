// Preload entries and their parameter blocks.
#include <cstdio>
#include <cstring>

#include "platform/linux/memory.h"
#include "runtime/core/applet.h"
#include "runtime/core/preload.h"

// The result is 0 for types that carry no parameter block, such as music, fonts and files.
// NewPreloadEntry and SetPreloadBlockDefaults both take 0 as "no block", so a type that gains a
// block needs a case here as well as its defaults.
int32_t PreloadBlockSize(int32_t type)
{
    switch (type) {
    case PRELOAD_BGPIC:
        return sizeof(vlPreloadBGPicBlock);
    case PRELOAD_BRUSH:
    case PRELOAD_ANIM:
    case PRELOAD_SPRITE:
        return sizeof(vlPreloadImageBlock);
    case PRELOAD_BUTTON:
        return sizeof(vlPreloadButtonBlock);
    case PRELOAD_DISPLAY:
        return sizeof(vlPreloadDisplayBlock);
    default:
        return 0;
    }
}

// The block must hold at least PreloadBlockSize(type) bytes, because all of them are cleared
// before the few non-zero defaults are written.
void SetPreloadBlockDefaults(int32_t type, void *block)
{
    int32_t size = PreloadBlockSize(type);
    if (block == nullptr || size == 0)
        return;
    std::memset(block, 0, static_cast<size_t>(size));
    switch (type) {
    case PRELOAD_BGPIC: {
        auto *b = static_cast<vlPreloadBGPicBlock *>(block);
        InitGradient(&b->gradient);
        break;
    }
    case PRELOAD_BRUSH:
    case PRELOAD_ANIM:
    case PRELOAD_SPRITE:
        // CallEntry leaves the globalalpha option out for -1, whereas the 0 left by memset would
        // be passed on as a real value.
        static_cast<vlPreloadImageBlock *>(block)->globalAlpha = -1;
        break;
    case PRELOAD_DISPLAY: {
        auto *b = static_cast<vlPreloadDisplayBlock *>(block);
        b->fillStyle = FILLSTYLE_COLOR;
        InitGradient(&b->gradient);
        break;
    }
    default:
        break;
    }
}

// On failure nothing stays allocated: an entry whose block cannot be had is freed again before
// null is returned.
vlPreloadEntry *NewPreloadEntry(int32_t type)
{
    auto *entry = static_cast<vlPreloadEntry *>(AllocMemory(sizeof(vlPreloadEntry), 1));
    if (entry == nullptr)
        return nullptr;
    entry->type = type;
    // For pictures, -1 means that no transparency option is passed.
    entry->argumentA = -1;
    int32_t size = PreloadBlockSize(type);
    if (size > 0) {
        entry->block = AllocMemory(size, 1);
        if (entry->block == nullptr) {
            FreeMemory(entry);
            return nullptr;
        }
        SetPreloadBlockDefaults(type, entry->block);
    }
    return entry;
}

void FreePreloadEntry(vlPreloadEntry *entry)
{
    if (entry == nullptr)
        return;
    FreeMemory(entry->name);
    FreeMemory(entry->block);
    FreeMemory(entry);
}

void FreePreloadList(vlPreloadEntry **list)
{
    vlPreloadEntry *entry = *list;
    *list = nullptr;
    while (entry != nullptr) {
        // The link must be read before the entry that holds it is freed.
        vlPreloadEntry *next = entry->next;
        FreePreloadEntry(entry);
        entry = next;
    }
}

void AppendPreloadEntry(vlPreloadEntry **list, vlPreloadEntry *entry)
{
    // The walk moves the address of a link rather than an entry, so an empty list needs no special
    // case.
    while (*list != nullptr)
        list = &(*list)->next;
    entry->next = nullptr;
    *list = entry;
}

// The record's list owns the new entry; `added` receives only a borrowed pointer, valid until the
// list is freed.
vlErrorCode AddDefaultDisplayEntry(vlAppletRecord *record, const char *title, vlPreloadEntry **added)
{
    vlPreloadEntry *entry = NewPreloadEntry(PRELOAD_DISPLAY);
    if (entry == nullptr)
        return ERR_MEM;
    entry->id = 1;
    entry->argumentA = -1;
    entry->argumentB = 0;
    entry->sourceLine = 0;
    auto *b = static_cast<vlPreloadDisplayBlock *>(entry->block);
    // The title goes through "%s" so that percent signs in it are copied as text, and a long one
    // is cut to the block's buffer.
    std::snprintf(b->title, sizeof b->title, "%s", title != nullptr && title[0] != '\0' ? title : "Vallorium");
    b->x = -100000;
    b->y = -100000;
    b->width = 640;
    b->height = 480;
    b->fillStyle = FILLSTYLE_COLOR;
    b->orientation = 0;
    b->flags = DISPFLAG_ACTIVE;
    AppendPreloadEntry(&record->preloadList, entry);
    if (added != nullptr)
        *added = entry;
    return 0;
}
