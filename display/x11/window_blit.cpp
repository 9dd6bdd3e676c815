// Bitmaps into display windows: scaling through the cached buffer,
// premultiplying for alpha windows, clipping around videos; direct fills,
// lines and points; copies of the screen.
#include <algorithm>
#include <cassert>
#include <climits>
#include <emmintrin.h>
#include <cstring>

#include "display/display_record.h"
#include "display/display_hooks.h"
#include "display/x11/x11_window.h"
#include "imaging/bitmap.h"
#include "imaging/ops/geometry.h"
#include "platform/linux/memory.h"
#include "platform/linux/x11_platform.h"

vlBitMap *gWindowScaleBuffer = nullptr;

namespace {

bool Shown(const vlDisplay *display) {
    const vlWindowState *ws = display ? display->window : nullptr;
    return ws && ws->xDisplay && ws->window && display->windowState == DISPSTATE_OPEN && !ws->dragging &&
           !ws->sizing;
}

// Clips a target rectangle to [0, limitW) x [0, limitH), moving the source
// position with it; false when nothing is left.
bool ClipTarget(int32_t limitW, int32_t limitH, int32_t *sx, int32_t *sy, int32_t *dx, int32_t *dy, int32_t *w,
                int32_t *h) {
    if (*dx < 0) {
        *sx -= *dx;
        *w += *dx;
        *dx = 0;
    }
    if (*dy < 0) {
        *sy -= *dy;
        *h += *dy;
        *dy = 0;
    }
    if (*dx + *w > limitW) *w = limitW - *dx;
    if (*dy + *h > limitH) *h = limitH - *dy;
    return *w > 0 && *h > 0;
}

bool EnsureScaleBuffer(int32_t width, int32_t height) {
    if (gWindowScaleBuffer && gWindowScaleBuffer->width == width && gWindowScaleBuffer->height == height) return true;
    FreeWindowScaleBuffer();
    gFreeWindowScaleBufferHook = FreeWindowScaleBuffer;
    gWindowScaleBuffer = AllocHardwareBitMap(width, height);
    return gWindowScaleBuffer != nullptr;
}

// x / 255, truncated, for 0 <= x <= 255 * 255, without a division.
inline uint32_t DivideBy255(uint32_t x) { return (x + (x >> 8) + 1) >> 8; }

// One row of an alpha window: each colour byte times its alpha / 255
// (truncated), alpha in the spare byte. kColour0 is the shift of the first
// colour byte in the little-endian word, kAlpha that of the alpha byte.
template <int kColour0, int kAlpha>
void PremultiplyRow(const uint32_t *in, const uint8_t *a, uint32_t *out, int32_t w) {
    for (int32_t x = 0; x < w; x++) {
        uint32_t p = in[x], alpha = a[x];
        uint32_t b0 = DivideBy255(((p >> kColour0) & 0xFF) * alpha);
        uint32_t b1 = DivideBy255(((p >> (kColour0 + 8)) & 0xFF) * alpha);
        uint32_t b2 = DivideBy255(((p >> (kColour0 + 16)) & 0xFF) * alpha);
        out[x] = b0 << kColour0 | b1 << (kColour0 + 8) | b2 << (kColour0 + 16) | alpha << kAlpha;
    }
}

// The same four pixels at a time (SSE2): the words are widened to 16-bit
// lanes, multiplied by their pixel's alpha, divided by 255 as above, packed
// again, and the alpha byte is put in.
template <int kColour0, int kAlpha>
void PremultiplyRowSse2(const uint32_t *in, const uint8_t *a, uint32_t *out, int32_t w) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFFu << kAlpha));
    int32_t x = 0;
    for (; x + 4 <= w; x += 4) {
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + x));
        uint32_t four;
        memcpy(&four, a + x, 4);
        // Each alpha byte in all four bytes of its pixel's word.
        __m128i alpha = _mm_cvtsi32_si128(static_cast<int>(four));
        alpha = _mm_unpacklo_epi8(alpha, alpha);
        alpha = _mm_unpacklo_epi16(alpha, alpha);
        __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), _mm_unpacklo_epi8(alpha, zero));
        __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), _mm_unpackhi_epi8(alpha, zero));
        lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), one), 8);
        hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), one), 8);
        __m128i result = _mm_packus_epi16(lo, hi);
        result = _mm_or_si128(_mm_andnot_si128(alphaMask, result), _mm_and_si128(alphaMask, alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), result);
    }
    PremultiplyRow<kColour0, kAlpha>(in + x, a + x, out + x, w - x);
}

// Alpha windows: the rectangle premultiplied into argbBitMap at the target
// position. Format 10 keeps its colour bytes in bytes 0-2 and takes alpha
// in byte 3; the other formats take alpha in byte 0 (colour bytes 1-3).
void Premultiply(const vlBitMap *source, int32_t sx, int32_t sy, vlWindowState *ws, int32_t dx, int32_t dy,
                 int32_t w, int32_t h) {
    vlBitMapLock src, dst;
    if (!LockBitMap(source, &src)) return;
    if (!LockBitMap(ws->argbBitMap, &dst)) {
        UnlockBitMap(&src);
        return;
    }
    const bool alphaLast = source->pixelFormat == 10;
    for (int32_t y = 0; y < h; y++) {
        const uint32_t *in = src.pixels + static_cast<int64_t>(sy + y) * src.pixelsPerRow + sx;
        uint32_t *out = dst.pixels + static_cast<int64_t>(dy + y) * dst.pixelsPerRow + dx;
        const uint8_t *a = ws->alphaCopy->data + static_cast<int64_t>(dy + y) * ws->alphaCopy->bytesPerRow + dx;
        if (alphaLast)
            PremultiplyRowSse2<0, 24>(in, a, out, w);
        else
            PremultiplyRowSse2<8, 0>(in, a, out, w);
    }
    UnlockBitMap(&dst);
    UnlockBitMap(&src);
}

}  // namespace

void FreeWindowScaleBuffer() {
    FreeBitMap(gWindowScaleBuffer);
    gWindowScaleBuffer = nullptr;
}

void PutBitMapToWindow(const vlBitMap *source, int32_t sx, int32_t sy, vlDisplay *display, int32_t dx, int32_t dy,
                       int32_t width, int32_t height, int32_t scaledWidth, int32_t scaledHeight, int32_t flags) {
    // 1.
    if (!source || !Shown(display) || width <= 0 || height <= 0) return;
#ifdef VL_CHECKED_BUILD
    assert(sx >= 0 && sy >= 0 && sx + width <= source->width && sy + height <= source->height);
#endif
    vlWindowState *ws = display->window;
    // 2.
    if (scaledWidth && scaledHeight) {
        if (scaledWidth < 0 || scaledHeight < 0 || !EnsureScaleBuffer(scaledWidth, scaledHeight)) return;
        if (ScaleBitMap(source, nullptr, nullptr, sx, sy, gWindowScaleBuffer, width, height, scaledWidth,
                        scaledHeight, display->smoothScale, nullptr, nullptr, nullptr) != 0)
            return;
        source = gWindowScaleBuffer;
        sx = sy = dx = dy = 0;
        width = scaledWidth;
        height = scaledHeight;
    }
    // 3.
    dx += display->letterboxLeft;
    dy += display->letterboxTop;
    // The window, and an alpha window's display-sized buffers, end where
    // they end: a scaled or letterboxed rectangle is cut there.
    int32_t limitW = display->width, limitH = display->height;
    if (ws->alphaCopy) {
        limitW = std::min({limitW, ws->alphaCopy->width, ws->argbBitMap->width});
        limitH = std::min({limitH, ws->alphaCopy->height, ws->argbBitMap->height});
    }
    if (!ClipTarget(limitW, limitH, &sx, &sy, &dx, &dy, &width, &height)) return;
    // 4.
    const vlBitMap *image = source;
    int32_t ix = sx, iy = sy;
    if (ws->alphaCopy) {
        Premultiply(source, sx, sy, ws, dx, dy, width, height);
        image = ws->argbBitMap;
        ix = dx;
        iy = dy;
    }
    // 5. The bitmap's own pixels, not copied; the window's depth.
    XImage *ximage = XCreateImage(ws->xDisplay, ws->visual, static_cast<unsigned>(ws->depth), ZPixmap, 0,
                                  reinterpret_cast<char *>(image->pixels), static_cast<unsigned>(image->width),
                                  static_cast<unsigned>(image->height), 32, image->bytesPerRow);
    if (!ximage) return;
    // 6.
    Region clip = (flags & 0x20) ? nullptr : BuildWindowClipRegion(display);
    if (clip) XSetRegion(ws->xDisplay, ws->gc, clip);
    // 7.
    XPutImage(ws->xDisplay, ws->window, ws->gc, ximage, ix, iy, dx, dy, static_cast<unsigned>(width),
              static_cast<unsigned>(height));
    if (clip) {
        XSetClipMask(ws->xDisplay, ws->gc, None);
        XDestroyRegion(clip);
    }
    XFlush(ws->xDisplay);
    ximage->data = nullptr;
    XDestroyImage(ximage);
}

Region BuildWindowClipRegion(vlDisplay *display) {
    vlVideoRect videos[64];
    int32_t count = DisplayVideoRects(display, videos, 64);
    if (count <= 0) return nullptr;
    Region region = XCreateRegion();
    XRectangle whole{0, 0, static_cast<unsigned short>(display->width), static_cast<unsigned short>(display->height)};
    XUnionRectWithRegion(&whole, region, region);
    for (int32_t i = 0; i < count && i < 64; i++) {
        Region video = XCreateRegion();
        XRectangle r{static_cast<short>(videos[i].x), static_cast<short>(videos[i].y),
                     static_cast<unsigned short>(videos[i].width), static_cast<unsigned short>(videos[i].height)};
        XUnionRectWithRegion(&r, video, video);
        // Subtracted: two overlapping videos both stay out.
        XSubtractRegion(region, video, region);
        XDestroyRegion(video);
    }
    return region;
}

namespace {

// Fills, lines and points: the target clipped to the window.
GC ColourGc(vlDisplay *display, uint32_t colour, XRectangle *clipOut) {
    vlWindowState *ws = display->window;
    XSetForeground(ws->xDisplay, ws->gc, colour);
    *clipOut = {0, 0, static_cast<unsigned short>(display->width), static_cast<unsigned short>(display->height)};
    XSetClipRectangles(ws->xDisplay, ws->gc, 0, 0, clipOut, 1, Unsorted);
    return ws->gc;
}

void EndColourGc(vlDisplay *display) {
    XSetClipMask(display->window->xDisplay, display->window->gc, None);
    XFlush(display->window->xDisplay);
}

}  // namespace

void FillWindowRect(vlDisplay *display, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) {
    if (!Shown(display) || width <= 0 || height <= 0) return;
    XRectangle clip;
    GC gc = ColourGc(display, colour, &clip);
    XFillRectangle(display->window->xDisplay, display->window->window, gc, x + display->letterboxLeft,
                   y + display->letterboxTop, static_cast<unsigned>(width), static_cast<unsigned>(height));
    EndColourGc(display);
}

void DrawWindowLine(vlDisplay *display, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
    if (!Shown(display)) return;
    XRectangle clip;
    GC gc = ColourGc(display, colour, &clip);
    XDrawLine(display->window->xDisplay, display->window->window, gc, x1 + display->letterboxLeft,
              y1 + display->letterboxTop, x2 + display->letterboxLeft, y2 + display->letterboxTop);
    EndColourGc(display);
}

void PlotWindowPixel(vlDisplay *display, int32_t x, int32_t y, uint32_t colour) {
    if (!Shown(display)) return;
    XRectangle clip;
    GC gc = ColourGc(display, colour, &clip);
    XDrawPoint(display->window->xDisplay, display->window->window, gc, x, y);
    EndColourGc(display);
}

vlBitMap *GrabScreenArea(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!gXDisplay) return nullptr;
    // Only what lies on the root window can be read.
    int32_t sx = 0, sy = 0;
    if (!ClipTarget(gScreenWidth, gScreenHeight, &sx, &sy, &x, &y, &width, &height)) return nullptr;
    XImage *image = XGetImage(gXDisplay, gRootWindow, x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return nullptr;
    // The server's image must hold what was asked for, as 32-bit pixels.
    bool usable = image->bits_per_pixel == 32 && image->width >= width && image->height >= height &&
                  image->bytes_per_line >= width * 4;
    vlBitMap *bitmap = usable ? AllocBitMap(width, height) : nullptr;
    vlBitMapLock lock;
    if (bitmap && LockBitMap(bitmap, &lock)) {
        for (int32_t row = 0; row < height; row++)
            memcpy(lock.pixels + static_cast<int64_t>(row) * lock.pixelsPerRow,
                   image->data + static_cast<int64_t>(row) * image->bytes_per_line, static_cast<size_t>(width) * 4);
        UnlockBitMap(&lock);
    } else if (bitmap) {
        FreeBitMap(bitmap);
        bitmap = nullptr;
    }
    XDestroyImage(image);
    return bitmap;
}
