// The WAVE reader over any bytes: open, reads and seeks, a whole load.
#include "media/fuzz/sound_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return FuzzSampleReader("RIFF\0\0\0\0" "WAVE", data, size);
}
