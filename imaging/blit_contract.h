// The clipping contract of the blit and plane kernels.
//
// No kernel of the imaging engine clips: its caller passes rectangles that
// lie inside every plane it names, usually after ClipBltRect. A checked
// build (VL_CHECKED_BUILD: the sanitizer, fuzz and Debug builds) verifies
// that contract at the top of each kernel and aborts with a message naming
// the kernel, so that an unclipped caller is caught by a test instead of
// writing out of bounds. In other builds the checks compile to nothing.
#pragma once

#include <cstdint>

// A plane extent that is not known to the kernel (records that carry only a
// data pointer and a row length, or borrowed masks of size 0).
constexpr int64_t VL_EXTENT_UNKNOWN = -1;

#ifdef VL_CHECKED_BUILD
// Aborts unless the rectangle (x, y, width, height) lies inside a plane of
// planeWidth x planeHeight (either may be VL_EXTENT_UNKNOWN). An empty
// rectangle (width or height 0 or less) always passes.
void CheckKernelRect(const char *kernel, const char *plane, int64_t x, int64_t y,
                     int64_t width, int64_t height, int64_t planeWidth, int64_t planeHeight);
// Aborts unless `condition` holds; `what` names the broken requirement.
void CheckKernelContract(const char *kernel, bool condition, const char *what);
#else
inline void CheckKernelRect(const char *, const char *, int64_t, int64_t, int64_t, int64_t,
                            int64_t, int64_t) {}
inline void CheckKernelContract(const char *, bool, const char *) {}
#endif
