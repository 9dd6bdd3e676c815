/*
 * Places three font files in the program's read-only data at assembly time and hands them out as
 * records of name, start and size. The asm labels give each file a start and an end, the record
 * table turns their distance into a size, and both lookup functions read that one table. Nothing
 * is copied or allocated, so callers must not free what they get.
 */
#include "text/faces/builtin_faces.h"

#include <strings.h>

// The build hands the paths of the three files in (text/CMakeLists.txt has
// already checked their sizes); the assembler copies them into read-only data.
#define VL_EMBED(symbol, path)                                   \
    asm(".section .rodata\n"                                     \
        ".balign 16\n"                                           \
        ".global " #symbol "\n" #symbol ":\n"                    \
        ".incbin \"" path "\"\n"                                 \
        ".global " #symbol "_end\n" #symbol "_end:\n"            \
        ".byte 0\n"                                              \
        ".previous\n")

// The _end label stands before the padding zero byte, so end minus start is the exact file length.
VL_EMBED(vl_face_vera_sans, VL_VERA_SANS);
VL_EMBED(vl_face_vera_serif, VL_VERA_SERIF);
VL_EMBED(vl_face_vera_mono, VL_VERA_MONO);

extern "C" {
extern const uint8_t vl_face_vera_sans[], vl_face_vera_sans_end[];
extern const uint8_t vl_face_vera_serif[], vl_face_vera_serif_end[];
extern const uint8_t vl_face_vera_mono[], vl_face_vera_mono_end[];
}

namespace {

const vlBuiltinFace *Faces() {
    // The count 3 is repeated in both functions below, so a new face means changing all three
    // places.
    static vlBuiltinFace faces[3] = {
        {"Bitstream Vera Sans", vl_face_vera_sans, static_cast<size_t>(vl_face_vera_sans_end - vl_face_vera_sans)},
        {"Bitstream Vera Serif", vl_face_vera_serif, static_cast<size_t>(vl_face_vera_serif_end - vl_face_vera_serif)},
        {"Bitstream Vera Sans Mono", vl_face_vera_mono, static_cast<size_t>(vl_face_vera_mono_end - vl_face_vera_mono)},
    };
    return faces;
}

}  // namespace

const vlBuiltinFace *FindBuiltinFace(const char *name) {
    const vlBuiltinFace *faces = Faces();
    for (int32_t i = 0; i < 3; i++) {
        if (strcasecmp(name, faces[i].name) == 0) return &faces[i];
    }
    return nullptr;
}

const vlBuiltinFace *BuiltinFaces(int32_t *count) {
    *count = 3;
    return Faces();
}
