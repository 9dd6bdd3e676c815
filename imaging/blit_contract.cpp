/*
 * Stops a checked build when a kernel is called outside its contract. The message goes to stderr
 * before abort, and since kernels call these checks first, no pixel has been written yet.
 */
#include "imaging/blit_contract.h"

#ifdef VL_CHECKED_BUILD
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

void CheckKernelRect(const char *kernel, const char *plane, int64_t x, int64_t y,
                     int64_t width, int64_t height, int64_t planeWidth, int64_t planeHeight) {
    if (width <= 0 || height <= 0) return;
    bool inside = x >= 0 && y >= 0;
    // The end is exclusive: x = 6 with width 4 just fits a plane 10 wide.
    if (planeWidth != VL_EXTENT_UNKNOWN && x + width > planeWidth) inside = false;
    if (planeHeight != VL_EXTENT_UNKNOWN && y + height > planeHeight) inside = false;
    if (inside) return;
    std::fprintf(stderr,
                 "%s: unclipped rectangle (%" PRId64 ", %" PRId64 ", %" PRId64 " x %" PRId64
                 ") outside the %s plane of %" PRId64 " x %" PRId64 "\n",
                 kernel, x, y, width, height, plane, planeWidth, planeHeight);
    std::abort();
}

void CheckKernelContract(const char *kernel, bool condition, const char *what) {
    if (condition) return;
    std::fprintf(stderr, "%s: caller broke the kernel contract: %s\n", kernel, what);
    std::abort();
}
#endif
