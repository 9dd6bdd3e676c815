// ParseDrawTags over option tables built from the input: any table gives 0
// or an error code, never a crash or a leak. The input is a flags byte,
// then entries: a byte choosing the tag's name, a byte choosing the kind of
// value, then the value's bytes.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "display/render/draw_tags.h"
#include "display/fuzz/fuzz_bytes.h"
#include "display/tests/support/brush_machine.h"

namespace {

// Entries pick from these by index, so one name can come up more than once in an input; the later
// value then replaces the earlier one under the same key.
const char *const kNames[] = {
    "transform", "scalex", "scaley", "width", "height", "rotate", "smoothscale", "anchorx", "anchory", "hidden",
    "insertpos", "transparency", "tint", "tintcolor", "shadow", "shadowcolor", "shadowdir", "shadowsize",
    "shadowradius", "shadowsigma", "border", "bordercolor", "bordersize", "filters", "name"};
constexpr int32_t kNameCount = sizeof kNames / sizeof kNames[0];

const char *const kFilters[] = {"blur", "charcoal", "contrast", "edge", "emboss", "gamma", "grayscale",
                                "invert", "modulate", "monochrome", "oilpaint", "pixelate", "sepiatone",
                                "sharpen", "solarize", "swirl", "TINT", "waterripple", "xflip", "yflip", "fog"};

// Leaves exactly one number on the stack. The ranges straddle likely limits: -16 to 239, -0.1 to
// 1.175, and -32768 to just under 32768 in steps of 1/65536, besides whole words, NaN and both
// infinities.
void PushNumber(vlVmState *s, vlFuzzBytes &r) {
    switch (r.Byte() % 6) {
    case 0: VmPushNumber(s, r.Word()); break;
    case 1: VmPushNumber(s, static_cast<int32_t>(r.Byte()) - 16); break;
    case 2: VmPushNumber(s, r.Byte() / 200.0 - 0.1); break;
    case 3: VmPushNumber(s, std::numeric_limits<double>::quiet_NaN()); break;
    case 4: VmPushNumber(s, r.Byte() & 1 ? HUGE_VAL : -HUGE_VAL); break;
    default: VmPushNumber(s, r.Word() / 65536.0); break;
    }
}

// Declared ahead because PushList and PushValue call each other.
void PushValue(vlVmState *s, vlFuzzBytes &r, int32_t depth);

// A list of values from index 0.
void PushList(vlVmState *s, vlFuzzBytes &r, int32_t depth, int32_t most) {
    VmNewTable(s);
    // The table's absolute index, which stays valid while keys and values are pushed above it.
    const int32_t t = VmGetTop(s);
    const int32_t n = static_cast<int32_t>(r.Byte()) % (most + 1);
    for (int32_t i = 0; i < n && !r.Done(); i++) {
        PushValue(s, r, depth + 1);
        VmRawSetIndex(s, t, i);
    }
}

// One filter table: name, and maybe disable, priority and args.
void PushFilter(vlVmState *s, vlFuzzBytes &r) {
    VmNewTable(s);
    const int32_t t = VmGetTop(s);
    // Bit 0 gives a name, bits 1 to 3 give disable, priority and args, and bit 4 turns the name
    // into a number. For example 0x0B makes a string name, disable and args, but no priority.
    const uint32_t present = r.Byte();
    if (present & 1) {
        VmPushString(s, "name");
        if (present & 0x10) PushNumber(s, r);
        else VmPushString(s, kFilters[r.Byte() % (sizeof kFilters / sizeof kFilters[0])]);
        VmSetTable(s, t);
    }
    const char *fields[] = {"disable", "priority", "args"};
    for (int32_t i = 0; i < 3; i++) {
        if (!(present & (2 << i))) continue;
        VmPushString(s, fields[i]);
        // Depth 2 puts the items at depth 3, where PushValue no longer nests lists.
        if (i == 2) PushList(s, r, 2, 6);
        else PushNumber(s, r);
        VmSetTable(s, t);
    }
}

// Leaves exactly one value in every case, as the callers' table stores need. Once the input has
// run out both choosing bytes read 0, so the value is the number 0.
void PushValue(vlVmState *s, vlFuzzBytes &r, int32_t depth) {
    switch (r.Byte() % 6) {
    case 0:
    case 1: PushNumber(s, r); break;
    case 2: {
        const std::string percent = std::to_string(static_cast<int32_t>(r.Byte()) - 20) + (r.Byte() & 1 ? "%" : "");
        VmPushString(s, percent.c_str());
        break;
    }
    case 3: {
        // Up to 255 + 200 = 455 characters, so a name can exceed the 255 that the target checks
        // for.
        const std::string text(r.Byte() + (r.Byte() & 1) * 200, 'a' + char(r.Byte() % 26));
        VmPushBytes(s, text.data(), text.size());
        break;
    }
    case 4:
        // Ends the recursion: a tag's list is at depth 0, a list inside it at depth 1, and
        // anything deeper becomes Nil.
        if (depth > 1) VmPushNil(s);
        else PushList(s, r, depth, 5);
        break;
    default: {
        // A list of filter tables.
        VmNewTable(s);
        const int32_t t = VmGetTop(s);
        // Below the top level the table stays empty and no count byte is read.
        const int32_t n = depth > 0 ? 0 : static_cast<int32_t>(r.Byte() % 8);
        for (int32_t i = 0; i < n && !r.Done(); i++) {
            // One byte value in eight puts a plain number where a filter table would stand.
            if (r.Byte() & 7) PushFilter(s, r);
            else PushNumber(s, r);
            VmRawSetIndex(s, t, i);
        }
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vlFuzzBytes r{{data, size}};
    // The input varies the low five bits; DRAWTAGS_DEFAULTS is set on every run.
    const int32_t flags = static_cast<int32_t>(r.Byte() & 0x1F) | DRAWTAGS_DEFAULTS;
    brushtest::RunProtected({}, [&](vlVmState *s) {
        VmNewTable(s);
        const int32_t t = VmGetTop(s);
        for (int32_t n = 0; n < 40 && !r.Done(); n++) {
            VmPushString(s, kNames[r.Byte() % kNameCount]);
            PushValue(s, r, 0);
            VmSetTable(s, t);
        }
        vlDrawTransform transform;
        vlDrawTags tags;
        const vlErrorCode e = ParseDrawTags(s, t, 40, 30, 0, 0, 1, &transform, &tags, flags);
        // Both records start uninitialised, so they are read only after success. The anchor test
        // is a negated range because NaN fails both comparisons and so aborts too.
        if (e == 0) {
            // A record that parsed holds what the readers accept.
            if (!(transform.anchorX >= 0 && transform.anchorX <= 1)) std::abort();
            if (tags.transparency < 0 || tags.transparency > 255) std::abort();
            if (std::strlen(tags.name) > 255) std::abort();
        }
        // An error code from the parser is an accepted outcome, so it is not passed on.
        return 0;
    });
    return 0;
}
