// Sequences of the graphics library's object commands on a display without
// a window: clip regions (boxes and brush shapes at any position, set,
// cleared and freed), pointers (made, shown, freed, moved), GetAttribute
// over every type with objects, attributes and parameters from the input,
// async draw frames of missing jobs, and blits through the current clip
// region and transformed copies of regions. Every command gives its result or an error, never a crash; the
// blits stay inside the canvas and the shaped regions' shapes cover their
// rectangles. After each input every region, pointer and brush is freed.
// The input is a list of entries: a byte choosing the command, then the
// bytes of its arguments.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/brush/brush_commands.h"
#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_record.h"
#include "display/display_list.h"
#include "display/fuzz/fuzz_bytes.h"
#include "display/graphics/blit_core.h"
#include "display/graphics/clip_regions.h"
#include "display/graphics/get_attribute.h"
#include "display/graphics/graphics_library.h"
#include "display/graphics/graphics_objects.h"
#include "display/graphics/pointers.h"
#include "display/tests/support/brush_machine.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/plane_blits.h"
#include "platform/linux/memory.h"
#include "runtime/vm/vm_gc.h"

using brushtest::Value;

namespace {

enum : char {
    ID = 'i',      // an id 1..4, sometimes Nil, 0, -1 or 9
    COORD = 'c',   // -40..40, sometimes a position constant
    SIZE = 's',    // -2..40
    TYPE = 'y',    // an object type, mostly of the graphics library
    ATTR = 'a',    // an attribute id -1..82
    OBJECT = 'o',  // a number, Nil, a string or a handle of a region or pointer
    FLAG = 'f'
};

struct vlRow {
    vlVmNativeFunction function;
    const char *arguments;
};

const vlRow kRows[] = {
    {CmdCreateClipRegion, "iycccc"},
    {CmdSetClipRegion, "i"},
    {CmdFreeClipRegion, "i"},
    {CmdCreatePointer, "iyicc"},
    {CmdSetPointer, "i"},
    {CmdFreePointer, "i"},
    {CmdMovePointer, "cc"},
    {CmdGetAttribute, "yoac"},
    {CmdAsyncDrawFrame, "oc"},
    {CmdCreateBrush, "issf"},
};
constexpr uint32_t kRowCount = sizeof kRows / sizeof kRows[0];

Value Handle(void *p) { return p ? Value::Handle(p) : Value(); }

Value Argument(vlFuzzBytes &r, char kind) {
    const uint32_t b = r.Byte();
    switch (kind) {
    case ID: {
        const int32_t special[] = {0, -1, 9};
        if (b % 16 == 0) return Value();
        if (b % 16 < 4) return Value(special[b % 16 - 1]);
        return Value(static_cast<int32_t>(b % 4) + 1);
    }
    case COORD:
        return b > 245 ? Value(-100000 + static_cast<int32_t>(b % 9) * 10000 + static_cast<int32_t>(r.Byte() % 9) - 4)
                       : Value(static_cast<int32_t>(b % 81) - 40);
    case SIZE: return Value(static_cast<int32_t>(b % 43) - 2);
    case TYPE: {
        const int32_t types[] = {OBJ_BOX, OBJ_MASK, OBJ_POINTER, OBJ_BRUSH, OBJ_SPRITE, OBJ_CLIPREGION,
                                 OBJ_DISPLAY, OBJ_BGPIC, OBJ_ASYNCDRAW, OBJ_EVENTHANDLER, OBJ_LAYER, OBJ_SAMPLE,
                                 OBJ_MUSIC, OBJ_VECTORPATH, OBJ_INTERVAL, 200, -3};
        return Value(types[b % (sizeof types / sizeof types[0])]);
    }
    case ATTR: return Value(static_cast<int32_t>(b % 84) - 1);
    case OBJECT:
        switch (b % 8) {
        case 0: return Value();
        case 1: return Value(b & 8 ? "OnKeyDown" : "onfoo");
        case 2: return Handle(gClipRegionList);
        case 3: return Handle(gPointerList);
        case 4: return Handle(gBrushList);
        default: return Value(static_cast<int32_t>(b % 6));
        }
    case FLAG: return Value(static_cast<int32_t>(b & 1));
    default: return Value();
    }
}

// A blit of a whole 40 x 30 bitmap through the current region: what it
// writes stays inside the canvas (the address sanitizer sees the rest).
void BlitThroughTheRegion(vlVmState *state, vlDisplay *d, uint32_t colour) {
    static vlBitMap *source = AllocBitMap(40, 30);
    RectFillBitMap(source, 0, 0, 40, 30, colour);
    const vlClipRegion *region = gCurrentOutputTarget ? gCurrentOutputTarget->clipRegion : nullptr;
    SafeBlt(state, source, 0, 0, nullptr, -3, -2, 40, 30, 40, 30, d->canvas->width, d->canvas->height,
            SAFEBLT_TOCANVAS | SAFEBLT_NOSHOW, nullptr, nullptr, region);
}

// A transformed copy of the first region by a matrix from the input; its
// shape covers its rectangle, and it is freed again.
void TransformFirstRegion(vlVmState *state, vlFuzzBytes &r) {
    double m[4], p[4];
    for (double &v : m) v = (static_cast<int32_t>(r.Byte() % 25) - 12) / 4.0;
    for (double &v : p) v = (static_cast<int32_t>(r.Byte() % 25) - 12) / 4.0;
    const double ax = (r.Byte() % 5) / 4.0, ay = (r.Byte() % 5) / 4.0;
    const uint32_t flags = r.Byte();
    if (!gClipRegionList) return;
    vlClipRegion *t = TransformClipRegion(state, gClipRegionList, ax, ay, m, p, flags & 1, (flags >> 1) & 1,
                                          static_cast<int8_t>(r.Byte()), static_cast<int8_t>(r.Byte()));
    if (!t) return;
    if (t->x < 0 || t->y < 0 || t->width < 0 || t->height < 0) std::abort();
    if (t->shape && (t->shape->width < t->width || t->shape->height < t->height)) std::abort();
    FreeClipRegionContents(state, t);
    FreeMemory(t);
}

void CheckRegions() {
    for (const vlClipRegion *r = gClipRegionList; r; r = reinterpret_cast<const vlClipRegion *>(r->header.next)) {
        if (r->x < 0 || r->y < 0 || r->width < 1 || r->height < 1) std::abort();
        if (r->shape && (r->shape->width < r->width || r->shape->height < r->height)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vlDisplay *d = brushtest::FuzzDisplay();
    vlVmState *state = brushtest::Machine();
    vlFuzzBytes r{{data, size}};
    for (int32_t n = 0; n < 48 && !r.Done(); n++) {
        const uint32_t choice = r.Byte();
        if (choice % (kRowCount + 2) == kRowCount) {
            BlitThroughTheRegion(state, d, r.Byte() * 0x010203u);
            continue;
        }
        if (choice % (kRowCount + 2) == kRowCount + 1) {
            TransformFirstRegion(state, r);
            continue;
        }
        const vlRow &row = kRows[choice % (kRowCount + 2)];
        std::vector<Value> arguments;
        for (const char *k = row.arguments; *k; k++) arguments.push_back(Argument(r, *k));
        const uint32_t drop = r.Byte() % 3;
        for (uint32_t i = 0; i < drop && arguments.size() > 1; i++) arguments.pop_back();
        brushtest::RunProtected(arguments, row.function);
        CheckRegions();
    }
    if (gCurrentOutputTarget) gCurrentOutputTarget->clipRegion = nullptr;
    d->pointer = nullptr;
    FreeAllClipRegions(state);
    FreeAllPointers(state);
    FreeAllBrushes(state);
    VmCollectGarbage(state);
    return 0;
}
