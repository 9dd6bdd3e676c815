// Shape jobs from fuzz bytes: any type, size, radii, angles, corners, edge,
// shadow, line width and matrix through BuildShapeEdges, and small ones
// rendered onto a selected 48 x 40 brush. No outline may pass the point
// buffers, no size may overflow and nothing may hang.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "display/fuzz/fuzz_bytes.h"
#include "display/graphics/draw_tags.h"
#include "display/tests/support/brush_machine.h"
#include "draw/draw_library.h"
#include "draw/draw_style.h"
#include "draw/shape_outlines.h"
#include "draw/shape_render.h"

namespace {

const int32_t kTypes[] = {SHAPE_BOX, SHAPE_CIRCLE, SHAPE_ELLIPSE, SHAPE_POLYGON, SHAPE_ARC, 99};

double Real(vlFuzzBytes &in) {
    const uint32_t kind = in.Byte() % 4;
    if (kind == 0) {
        double d;
        const uint64_t bits = (uint64_t(uint32_t(in.Word())) << 32) | uint32_t(in.Word());
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    return (static_cast<int32_t>(in.Byte()) - 128) / 32.0;
}

void Setup() {
    static bool done = [] {
        brushtest::FuzzDisplay();
        if (RegisterDrawLibrary(brushtest::Machine()) != 0) std::abort();
        if (brushtest::Error("CreateBrush", {7, 48, 40, 0}) != 0) std::abort();
        if (brushtest::Error("SelectBrush", {7}) != 0) std::abort();
        return true;
    }();
    (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Setup();
    vlFuzzBytes in{data, size};
    const bool render = in.Byte() & 1;
    vlDrawStyle style;
    InitDrawStyle(&style);
    style.fillStyle = static_cast<int32_t>(in.Byte() % 3);  // textures need a brush: covered by the tests
    style.formStyle = static_cast<int32_t>(in.Byte()) & (FORM_ANTIALIAS | FORM_SHADOW | FORM_EDGE);
    style.edgeSize = in.Word();
    style.shadowDistance = in.Word();
    style.shadowDirection = in.Word();
    style.lineWidth = in.Word();
    style.edgeColour = in.Word();
    style.shadowColour = in.Word();
    ValidateDrawStyle(&style);
    vlDrawTransform t = gDrawTransformDefault;
    vlDrawTags tags = gDrawTagsDefault;
    for (double &m : t.matrix) m = Real(in);
    t.anchorX = (in.Byte() % 5) / 4.0;
    t.anchorY = (in.Byte() % 5) / 4.0;
    vlShapeDesc job{};
    job.type = kTypes[in.Byte() % 6];
    job.x = in.Word();
    job.y = in.Word();
    job.width = in.Word();
    job.height = in.Word();
    job.radiusX = in.Word();
    job.radiusY = in.Word();
    job.startAngle = in.Word();
    job.endAngle = in.Word();
    job.clockwise = in.Byte() & 1;
    for (int32_t &c : job.corners) c = static_cast<int32_t>(in.Byte()) % 101;
    job.colour = in.Word();
    vlShapeCoord points[1000];
    int32_t n = static_cast<int32_t>(in.Byte() % 40) + 2;
    for (int32_t i = 0; i < n - 1; i++) points[i] = {double(in.Byte() % 64), double(in.Byte() % 64)};
    points[n - 1] = points[0];
    job.points = points;
    job.pointCount = n;
    job.style = &style;
    job.transform = &t;
    job.tags = &tags;
    if (render) {
        // Small enough to draw quickly.
        for (double &m : t.matrix)
            if (!(std::fabs(m) <= 3)) m = 1;
        job.x = job.x % 64;
        job.y = job.y % 64;
        job.radiusX = 1 + std::abs(job.radiusX % 40);
        job.radiusY = 1 + std::abs(job.radiusY % 40);
        job.width = job.type == SHAPE_BOX || job.type == SHAPE_POLYGON ? 1 + std::abs(job.width % 80) : 2 * job.radiusX + 1;
        job.height = job.type == SHAPE_BOX || job.type == SHAPE_POLYGON ? 1 + std::abs(job.height % 80) : 2 * job.radiusY + 1;
        if (job.type == SHAPE_POLYGON) job.width = job.height = 64;
        job.startAngle = std::abs(job.startAngle % 100000);
        job.endAngle = std::abs(job.endAngle % 100000);
        style.lineWidth = 1 + std::abs(style.lineWidth % 300);
        // Edges and shadows grow the picture too: a shadow 30000 pixels
        // away is a fair request, but far too slow to draw per input.
        style.edgeSize = std::abs(style.edgeSize % 32);
        style.shadowDistance = style.shadowDistance % 64;
        brushtest::RunProtected({}, [&](vlVmState *s) { return RenderShape(s, &job, 0); });
        return 0;
    }
    vlShapePoint shape[VL_SHAPE_POINTS], edge[VL_SHAPE_POINTS];
    int32_t ns = -1, ne = -1;
    if (BuildShapeEdges(&job, shape, &ns, edge, &ne) == 0) {
        if (job.pictureWidth <= 0 || job.pictureHeight <= 0) std::abort();
    }
    if (ns > VL_SHAPE_POINTS || ne > VL_SHAPE_POINTS) std::abort();
    return 0;
}
