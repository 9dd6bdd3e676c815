// The draw style record, its defaults and validation, and the rasteriser's
// work areas.
#include "draw/draw_style.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "display/bgpic/bgpic_record.h"

vlDrawStyle gDrawStyle;
vlDrawBuffers gDrawBuffers;

namespace {

constexpr double kDegree = 0.017453292519943295;

// The tables when the buffers are not made (pure callers such as tests of
// the outlines): filled on first use.
double sFallbackSin[361], sFallbackCos[361];
// Set once both fallback arrays are full. It is a plain flag, so the first lookup must stay on the
// main thread.
bool sFallbackReady = false;

void FillAngleTables(double *s, double *c) {
    for (int32_t i = 0; i <= 360; i++) {
        s[i] = std::sin((360 - i) * kDegree);
        c[i] = std::cos((360 - i) * kDegree);
    }
}

// Folds an angle into 0..360, then mirrors it, because entry i belongs to 360 - i degrees. -90
// becomes 270 and reads entry 90; 450 becomes 90 and reads entry 270.
int32_t TableIndex(int32_t degrees) {
    if (degrees < 0) degrees += 360;
    if (degrees < 0 || degrees > 360) degrees = ((degrees % 360) + 360) % 360;
    return 360 - degrees;
}

const double *SinTable() {
    if (gDrawBuffers.angleSin) return gDrawBuffers.angleSin;
    if (!sFallbackReady) {
        FillAngleTables(sFallbackSin, sFallbackCos);
        sFallbackReady = true;
    }
    return sFallbackSin;
}

const double *CosTable() {
    if (gDrawBuffers.angleCos) return gDrawBuffers.angleCos;
    // Called for its side effect of filling both fallback arrays. This relies on angleSin and
    // angleCos being set and cleared together, since SinTable returns early when angleSin exists.
    SinTable();
    return sFallbackCos;
}

}  // namespace

void InitDrawStyle(vlDrawStyle *style) {
    // Zeroing first gives the fields not set below, such as the texture brush and offsets, a
    // defined value.
    std::memset(style, 0, sizeof *style);
    style->fillStyle = FILLNONE;
    style->formStyle = FORM_NORMAL;
    style->gradient.type = GRADIENT_LINEAR;
    style->gradient.startColour = 0x0000FF;
    style->gradient.endColour = 0;
    style->edgeSize = 2;
    style->edgeColour = 0x0093DD;
    style->shadowDistance = 4;
    style->shadowDirection = 3;
    style->shadowColour = 0;
    style->lineWidth = 1;
}

vlDrawStyle *GetDrawStyle() { return &gDrawStyle; }

void ValidateDrawStyle(vlDrawStyle *style) {
    if (style->lineWidth <= 0) style->lineWidth = 1;
    if (style->shadowDistance < 1) style->shadowDistance = 1;
    if (style->shadowDistance > 64) style->shadowDistance = 64;
    if (style->edgeSize < 1) style->edgeSize = 1;
    if (style->edgeSize > 64) style->edgeSize = 64;
    // The unsigned cast lets one comparison catch negatives too: -1 turns into 4294967295, which
    // is above 7.
    if (static_cast<uint32_t>(style->shadowDirection) > 7) style->shadowDirection = 3;
    if (static_cast<uint32_t>(style->fillStyle) > 3) style->fillStyle = FILLNONE;
}

vlErrorCode AllocDrawBuffers() {
    if (gDrawBuffers.angleSin) return 0;
    vlDrawBuffers b{};
    bool ok = true;
    // After the first failed calloc, ok short-circuits the remaining ones, and their pointers stay
    // null from b{}.
    for (auto &p : b.points) ok = ok && (p = static_cast<vlShapePoint *>(std::calloc(VL_SHAPE_POINTS, sizeof *p)));
    for (auto &c : b.coords) ok = ok && (c = static_cast<vlShapeCoord *>(std::calloc(VL_SHAPE_POINTS, sizeof *c)));
    ok = ok && (b.angleSin = static_cast<double *>(std::calloc(361, sizeof(double))));
    ok = ok && (b.angleCos = static_cast<double *>(std::calloc(361, sizeof(double))));
    // Stored before the check so that FreeDrawBuffers can release a partly made set.
    gDrawBuffers = b;
    if (!ok) {
        FreeDrawBuffers();
        return ERR_MEM;
    }
    FillAngleTables(b.angleSin, b.angleCos);
    return 0;
}

void FreeDrawBuffers() {
    for (auto &p : gDrawBuffers.points) std::free(p);
    for (auto &c : gDrawBuffers.coords) std::free(c);
    std::free(gDrawBuffers.angleSin);
    std::free(gDrawBuffers.angleCos);
    // Null pointers send later angle lookups to the fallback tables and let AllocDrawBuffers run
    // again.
    gDrawBuffers = vlDrawBuffers{};
}

double AngleSin(int32_t degrees) { return SinTable()[TableIndex(degrees)]; }
double AngleCos(int32_t degrees) { return CosTable()[TableIndex(degrees)]; }
