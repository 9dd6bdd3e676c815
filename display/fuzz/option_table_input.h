// Option tables of the display commands built from fuzz input: a list of
// entries, each a byte choosing the option's name, a byte choosing the kind
// of value (numbers, fractions, percentages, strings of up to 455
// characters, lists of region tables, nil), then the value's bytes. Sizes
// stay below 300 pixels so that every picture can be made.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/vm/vm_api.h"

namespace displayfuzz {

inline const char *const kNames[] = {
    "dragregion", "sizeregion", "borderless", "sizeable", "fixed", "nohide", "nomodeswitch", "smoothscale",
    "active", "hidepointer", "usequartz", "noclose", "keepproportions", "fitscale", "keepscreenon",
    "hidefromtaskbar", "hideoptionsmenu", "nohardwarescale", "x", "y", "scalewidth", "scaleheight", "scalemode",
    "orientation", "bgpic", "width", "height", "fillstyle", "color", "gradientstyle", "gradientstartcolor",
    "gradientendcolor", "gradientangle", "gradientcenterx", "gradientcentery", "gradientbalance", "gradientborder",
    "gradientcolors", "texturebrush", "texturex", "texturey", "title", "hidden", "layers", "private1", "private2",
    "private3"};
inline constexpr int32_t kNameCount = sizeof kNames / sizeof kNames[0];

struct vlReader {
    const uint8_t *data;
    size_t size, at;
    uint32_t Byte() { return at < size ? data[at++] : 0; }
    int32_t Word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) v = v << 8 | Byte();
        return static_cast<int32_t>(v);
    }
    bool Done() const { return at >= size; }
};

inline bool IsSize(const char *name) {
    return !std::strcmp(name, "width") || !std::strcmp(name, "height") || !std::strcmp(name, "scalewidth") ||
           !std::strcmp(name, "scaleheight");
}

// Pushes one value; sizes stay small enough to allocate.
inline void PushValue(vlVmState *s, vlReader &r, const char *name, int32_t depth) {
    const uint32_t kind = r.Byte() % 7;
    switch (kind) {
    case 0: {
        int32_t v = r.Word();
        if (IsSize(name)) v = v % 300;
        VmPushNumber(s, v);
        break;
    }
    case 1: VmPushNumber(s, static_cast<int32_t>(r.Byte()) - 8); break;
    case 2: VmPushNumber(s, r.Byte() / 255.0 * 1.5 - 0.2); break;
    case 3: {
        const std::string percent = std::to_string(r.Byte()) + "%";
        VmPushString(s, percent.c_str());
        break;
    }
    case 4: {
        const std::string text(r.Byte() + (r.Byte() & 1) * 200, 'a' + char(r.Byte() % 26));
        VmPushBytes(s, text.data(), text.size());
        break;
    }
    case 5: {
        // A list whose entries are tables of region fields or numbers.
        VmNewTable(s);
        const int32_t n = depth > 1 ? 0 : static_cast<int32_t>(r.Byte() % 70);
        for (int32_t i = 0; i < n && !r.Done(); i++) {
            if (r.Byte() & 1) {
                VmNewTable(s);
                const char *fields[] = {"type", "x", "y", "width", "height"};
                for (const char *f : fields) {
                    if (!(r.Byte() & 3)) continue;
                    VmPushString(s, f);
                    VmPushNumber(s, static_cast<int32_t>(r.Byte()) - 2 + (f[0] == 't' ? 12 : 0));
                    VmSetTable(s, -3);
                }
            } else {
                PushValue(s, r, "", depth + 1);
            }
            VmRawSetIndex(s, -2, i);
        }
        break;
    }
    default: VmPushNil(s); break;
    }
}

// Pushes a table of at most 64 entries read from the input, after `width`
// and `height` of a small picture (which the input may change).
inline void PushOptionTable(vlVmState *s, const uint8_t *data, size_t size) {
    VmNewTable(s);
    VmPushString(s, "width");
    VmPushNumber(s, 32);
    VmSetTable(s, -3);
    VmPushString(s, "height");
    VmPushNumber(s, 24);
    VmSetTable(s, -3);
    vlReader r{data, size, 0};
    for (int32_t entries = 0; !r.Done() && entries < 64; entries++) {
        const char *name = kNames[r.Byte() % kNameCount];
        VmPushString(s, name);
        PushValue(s, r, name, 0);
        VmSetTable(s, -3);
    }
}

}  // namespace displayfuzz
