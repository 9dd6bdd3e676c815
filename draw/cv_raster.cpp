// OpenCV's fillPoly, polylines and line on a coverage plane.
#include "draw/cv_raster.h"

#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imaging/bitmap.h"

namespace {

// OpenCV refuses thicknesses above 32767 and, for lines, 0.
int32_t ClampThickness(int32_t t) { return std::clamp(t, 1, 32767); }

// The matrix is only a header over the plane's own memory: drawing lands directly in the plane,
// and the matrix neither copies nor frees it. bytesPerRow is passed as the step so that padded
// rows stay aligned.
cv::Mat Wrap(vlAlphaChannel *plane) {
    return cv::Mat(plane->height, plane->width, CV_8UC1, plane->data, static_cast<size_t>(plane->bytesPerRow));
}

// Copies the points with the offset added; false means the vector could not be allocated.
bool Contour(const vlShapePoint *points, int32_t count, int32_t dx, int32_t dy, std::vector<cv::Point> *out) {
    try {
        out->resize(static_cast<size_t>(count));
    } catch (...) {
        return false;
    }
    // The sum is made in 64 bits and then limited to half the int range, leaving OpenCV headroom
    // for its own arithmetic. For example, x 2000000000 plus dx 500000000 would overflow 32 bits;
    // here it becomes 1073741823.
    for (int32_t i = 0; i < count; i++)
        (*out)[static_cast<size_t>(i)] = cv::Point(static_cast<int32_t>(std::clamp<int64_t>(int64_t{points[i].x} + dx, INT32_MIN / 2, INT32_MAX / 2)),
                                                   static_cast<int32_t>(std::clamp<int64_t>(int64_t{points[i].y} + dy, INT32_MIN / 2, INT32_MAX / 2)));
    return true;
}

}  // namespace

// A missing plane or an empty contour counts as success with nothing drawn.
vlErrorCode CvFillPolygon(vlAlphaChannel *plane, const vlShapePoint *points, int32_t count, int32_t dx, int32_t dy,
                          int32_t antiAlias) {
    if (!plane || count <= 0) return 0;
    std::vector<cv::Point> contour;
    if (!Contour(points, count, dx, dy, &contour)) return ERR_MEM;
    try {
        cv::Mat m = Wrap(plane);
        const cv::Point *p = contour.data();
        const int n = count;
        // OpenCV takes arrays of contours, hence the addresses of a single pointer and a single
        // count. The last 0 is the number of fractional bits, so coordinates are whole pixels.
        cv::fillPoly(m, &p, &n, 1, cv::Scalar(255), antiAlias ? cv::LINE_AA : cv::LINE_8, 0);
    } catch (...) {
        return ERR_MEM;
    }
    return 0;
}

vlErrorCode CvClosedPolyline(vlAlphaChannel *plane, const vlShapePoint *points, int32_t count, int32_t dx,
                             int32_t dy, int32_t thickness, int32_t antiAlias) {
    if (!plane || count <= 0) return 0;
    std::vector<cv::Point> contour;
    if (!Contour(points, count, dx, dy, &contour)) return ERR_MEM;
    try {
        cv::Mat m = Wrap(plane);
        const cv::Point *p = contour.data();
        const int n = count;
        // The true joins the last point to the first, so the contour need not repeat its start. A
        // thickness of 0 or less is drawn as 1.
        cv::polylines(m, &p, &n, 1, true, cv::Scalar(255), ClampThickness(thickness),
                      antiAlias ? cv::LINE_AA : cv::LINE_8, 0);
    } catch (...) {
        return ERR_MEM;
    }
    return 0;
}

// Unlike the contour functions it takes no offset, so the end points must already be in plane
// coordinates.
vlErrorCode CvLine(vlAlphaChannel *plane, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t thickness,
                   int32_t antiAlias) {
    if (!plane) return 0;
    try {
        cv::Mat m = Wrap(plane);
        cv::line(m, cv::Point(x1, y1), cv::Point(x2, y2), cv::Scalar(255), ClampThickness(thickness),
                 antiAlias ? cv::LINE_AA : cv::LINE_8, 0);
    } catch (...) {
        return ERR_MEM;
    }
    return 0;
}
