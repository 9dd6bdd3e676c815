// The video work's AVI reader and writer until they are built: no AVI file
// opens (the dispatcher then reports ERR_OPENANIM2) and format 1 has no
// writer (ERR_UNKNOWNANMOUT). The AVI reader and writer replace these
// definitions with their own.
#include "media/anim/anim_video_seams.h"

vlAviReader *OpenAviFile(const char *, int32_t *, int32_t *, int32_t *) { return nullptr; }

uint32_t *ReadAviFrame(vlAviReader *, int32_t) { return nullptr; }

void CloseAviFile(vlAviReader *) {}

vlErrorCode OpenAviWriter(const char *, int32_t, int32_t, int32_t, int32_t, int32_t,
                          const char *, vlAviWriter **writer) {
    *writer = nullptr;
    return ERR_UNKNOWNANMOUT;
}

vlErrorCode WriteAviFrame(vlAviWriter *, const vlBitMap *, int32_t, int32_t) {
    return ERR_UNKNOWNANMOUT;
}

vlErrorCode CloseAviWriter(vlAviWriter *) { return 0; }
