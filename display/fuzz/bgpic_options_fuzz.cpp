// The readers of background-picture tables over tables built from the
// input: the gradient readers (the long-named fields of option tables, and
// the colour lists with their centre, balance and border), the gradient
// and texture makers with their options, and LoadBGPic's option and
// palette tables (the file itself is never found). Every input gives 0 or
// an error code, never a crash, and leaves nothing allocated.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "display/bgpic/bgpic_library.h"
#include "display/bgpic/bgpic_pictures.h"
#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_record.h"
#include "display/fuzz/fuzz_bytes.h"
#include "display/tests/support/brush_machine.h"
#include "imaging/gradient_record.h"

using brushtest::Value;

namespace {

const char *const kNames[] = {
    "gradientstyle", "gradientstartcolor", "gradientendcolor", "gradientangle", "gradientcenterx",
    "gradientcentery", "gradientbalance", "gradientborder", "gradientcolors", "centerx", "centery", "balance",
    "border", "colors", "transparency", "loadalpha", "fillstyle", "fillcolor", "texturebrush", "texturex",
    "texturey", "scalewidth", "scaleheight", "smoothscale", "layers", "x", "y"};
constexpr uint32_t kNameCount = sizeof kNames / sizeof kNames[0];

Value Number(vlFuzzBytes &r) {
    switch (r.Byte() % 7) {
    case 0: return Value(r.Word());
    case 1: return Value(static_cast<int32_t>(r.Byte()) - 8);
    case 2: return Value(r.Byte() / 200.0 - 0.1);
    case 3: return Value(std::numeric_limits<double>::quiet_NaN());
    case 4: return Value(r.Byte() & 1 ? HUGE_VAL : -HUGE_VAL);
    case 5: return Value(static_cast<int32_t>(r.Byte() % 5));
    default: return Value(r.Word() / 65536.0);
    }
}

Value AnyValue(vlFuzzBytes &r, int32_t depth) {
    switch (r.Byte() % 6) {
    case 0:
    case 1: return Number(r);
    case 2: return Value(std::to_string(static_cast<int32_t>(r.Byte()) - 20) + (r.Byte() & 1 ? "%" : ""));
    case 3: return Value();
    default: {
        // A list from index 0: colours and positions, or anything.
        std::vector<Value> items;
        const uint32_t n = r.Byte() % 140;
        const bool plain = (r.Byte() & 3) != 0;
        for (uint32_t i = 0; i < n && !r.Done(); i++)
            items.push_back(plain || depth > 0 ? (i & 1 ? Value(r.Byte() / 250.0) : Value(r.Word())) : AnyValue(r, 1));
        return Value::List(items);
    }
    }
}

Value OptionsTable(vlFuzzBytes &r) {
    std::vector<std::pair<std::string, Value>> fields;
    const uint32_t n = r.Byte() % 12;
    for (uint32_t i = 0; i < n && !r.Done(); i++) fields.emplace_back(kNames[r.Byte() % kNameCount], AnyValue(r, 0));
    return Value::Fields(fields);
}

// A small size, sometimes a bad one (too small, not a number, too large
// to allocate) or a percentage.
Value Size(vlFuzzBytes &r) {
    const uint32_t b = r.Byte();
    switch (b % 32) {
    case 0: return Value(0);
    case 1: return Value(-3);
    case 2: return Value(std::numeric_limits<double>::quiet_NaN());
    case 3: return Value(1e12);
    case 4: return Value(100000);  // KEEPASPRAT
    case 5: return Value(std::to_string(b % 250) + "%");
    default: return Value(static_cast<int32_t>(b % 48) + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vlFuzzBytes r{{data, size}};
    vlVmState *state = brushtest::Machine();
    // No status lines for the pictures it tries to load.
    SetRuntimeTag(state, VL_TAG_QUIET, 1);
    const uint32_t mode = r.Byte() % 7;
    // A texture brush for the texture options and makers.
    brushtest::Call("CreateBrush", {1, 3, 2, 0x336699});
    const Value table = OptionsTable(r);
    switch (mode) {
    case 0:
        brushtest::RunProtected({table}, [](vlVmState *s) {
            vlGradient g{};
            return ParseGradientFields(s, 1, &g);
        });
        break;
    case 1: {
        const int32_t type = static_cast<int32_t>(r.Byte() % 6);
        brushtest::RunProtected({table}, [type](vlVmState *s) {
            vlGradient g{};
            InitGradient(&g)->type = type;
            const vlErrorCode e = ParseGradientColors(s, 1, &g, "centerx", "centery", "balance", "border", "colors");
            if (e == 0 && (g.stopCount < 0 || g.stopCount > VL_GRADIENT_MAX_STOPS || g.stopCount == 1)) std::abort();
            return e;
        });
        break;
    }
    case 2:
        brushtest::Call("CreateGradientBGPic", {2, Number(r), Number(r), Number(r), Size(r), Size(r), Number(r), table});
        break;
    case 3:
        brushtest::Call("CreateGradientBrush", {2, Size(r), Size(r), Number(r), Number(r), Number(r), Number(r), table});
        break;
    case 4: brushtest::Call("LoadBGPic", {3, "/nonexistent/picture.png", table}); break;
    case 5: brushtest::Call("LoadBGPic", {3, "/nonexistent/picture.png", 0, AnyValue(r, 0)}); break;
    default: {
        const bool brush = r.Byte() & 1;
        brushtest::Call(brush ? "CreateTexturedBrush" : "CreateTexturedBGPic",
                        {4, 1, Size(r), Size(r), Number(r), Number(r)});
        if (!brush) brushtest::Call("ScaleBGPic", {4, Size(r), Size(r), Number(r)});
        break;
    }
    }
    FreeAllBGPics(state);
    FreeAllBrushes(state);
    return 0;
}
