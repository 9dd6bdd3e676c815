// Applet gradient records: any bytes are read or refused, never past the
// data or the 64 stop slots.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "imaging/gradient_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vlGradient g = {};
    size_t used = 0;
    if (ReadAppletGradient(data, size, &used, &g) == 0) {
        if (used > size || g.stopCount < 0 || g.stopCount > VL_GRADIENT_MAX_STOPS) std::abort();
    }
    return 0;
}
