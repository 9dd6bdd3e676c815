// Hostile geometry: polygons with any 32-bit vertices clipped to a plane in
// four passes and filled into a mask, and blit rectangles clipped and then
// combined between masks. Every output must stay inside its planes (the
// sanitizers and the checked kernels catch an overrun).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/clip.h"
#include "imaging/kernels/polygon_fill.h"
#include "imaging/plane_ops.h"
#include "imaging/positions.h"

namespace {

struct Reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    int32_t Int() {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) v |= uint32_t(at < size ? data[at++] : 0) << (8 * i);
        return int32_t(v);
    }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Reader in{data, size};
    const int32_t w = 1 + in.Byte(), h = 1 + in.Byte();
    const int32_t n = 1 + in.Byte() % 64;
    std::vector<vlPoint> a(size_t(n) + 1), b;
    for (int32_t i = 0; i < n; i++) {
        a[size_t(i)].x = in.Int();
        a[size_t(i)].y = in.Int();
    }
    // Four passes to the plane, each output buffer sized for the worst case.
    const int32_t edge[4] = {0, 0, w - 1, h - 1};
    int32_t count = n;
    for (int kind = 0; kind < 4 && count > 0; kind++) {
        a.resize(size_t(count) + 1);
        b.assign(size_t(ClipPolygonOutputRoom(count)), vlPoint{0, 0});
        count = ClipPolygonToEdge(count, a.data(), b.data(), edge[kind], kind);
        if (int64_t(count) > ClipPolygonOutputRoom(n) * 16) __builtin_trap();
        a.swap(b);
    }
    vlMask mask{};
    std::vector<uint8_t> bits(size_t(h) * size_t(w / 8 + 1), 0);
    mask.data = bits.data();
    mask.width = w;
    mask.height = h;
    mask.bytesPerRow = w / 8 + 1;
    if (count > 0) {
        for (int32_t i = 0; i < count; i++)
            if (a[size_t(i)].x < 0 || a[size_t(i)].x >= w || a[size_t(i)].y < 0 || a[size_t(i)].y >= h)
                __builtin_trap();  // a clipped vertex outside the plane
        std::vector<int32_t> scratch(static_cast<size_t>(count));
        FillPolygonIntoMask(bits.data(), mask.bytesPerRow, scratch.data(), a.data(), count);
    }

    // A blit rectangle clipped against both masks, then combined.
    int32_t sx = in.Int(), sy = in.Int(), tx = in.Int(), ty = in.Int();
    int32_t rw = in.Int(), rh = in.Int();
    const int32_t mode = int32_t(in.Byte() % 8) - 1;
    vlClipRect region{in.Int(), in.Int(), int32_t(in.Byte()), int32_t(in.Byte())};
    const bool useRegion = region.x >= 0 && region.y >= 0 && int64_t(region.x) + region.width <= w &&
                           int64_t(region.y) + region.height <= h && (in.Byte() & 1);
    ClipBltRect(useRegion ? &region : nullptr, &sx, &sy, &tx, &ty, &rw, &rh, w, h, w, h, 1);
    // Negative source positions are the caller's to refuse.
    if (sx >= 0 && sy >= 0 && rw > 0 && rh > 0) {
        std::vector<uint8_t> other(bits.size(), 0xA5);
        vlMask target = mask;
        target.data = other.data();
        BltMaskToMask(&mask, sx, sy, &target, tx, ty, rw, rh, mode);
    }

    (void)ResolveX(in.Int(), in.Int(), in.Int(), double(in.Int()) / 1024.0);
    (void)ResolveY(in.Int(), in.Int(), in.Int(), double(in.Int()));
    const int32_t start = in.Int() % 1000, end = in.Int() % 1000;
    std::vector<vlPoint> arc(size_t(ArcPolygonRoom(start, end)));
    MakeArcPolygon(arc.data(), in.Int() % 100000, in.Int() % 100000, start, end);
    return 0;
}
