// A vector-graphics plug-in of the tests, in process: it reads the path
// command buffers with one opcode parser, rasterises them with cairo into
// the 8-bit buffers it is given (cairo A8 surfaces over them), measures
// them with cairo's extents and remembers every record it was handed.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/plugins/plugin_interface.h"

namespace fakevector {

struct Calls {
    std::vector<vlVectorExtents> extents;
    std::vector<vlVectorDraw> draws;
    std::vector<double> drawMatrices;  // six per draw
    // The first 64 bytes of each measured and each drawn path (the buffers
    // may be gone when a test looks).
    std::vector<std::vector<uint8_t>> extentPaths, drawPaths;
    std::vector<vlVectorStyle> drawStyles;
    int32_t translates = 0;
    int32_t currentPoints = 0;
    int32_t fontsMade = 0, fontsFreed = 0;
    bool failDraw = false;
};

// The handle CreateVectorFont gives for any face.
void *FontHandle();
// The plug-in's record with the six entry points it has bound.
vlPluginInfo *Plugin();
Calls &Recorded();
void Reset();

}  // namespace fakevector
