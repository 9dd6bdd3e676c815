// The data of the three built-in TrueType faces, held in the program: the
// files of Bitstream Vera Sans, Serif and Sans Mono (licence in
// LICENSE-Bitstream-Vera.txt beside this file). Read-only; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct vlBuiltinFace {
    const char *name;     // the family name that opens it ("Bitstream Vera Sans")
    const uint8_t *data;  // the whole font file
    size_t size;
};

// The face of that name (compared without case), NULL for other names.
const vlBuiltinFace *FindBuiltinFace(const char *name);
// The three faces, in the order Sans, Serif, Sans Mono.
const vlBuiltinFace *BuiltinFaces(int32_t *count);
