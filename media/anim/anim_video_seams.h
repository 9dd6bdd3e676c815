// The AVI reader and writer of the video work, as the anim library calls
// them: reader type 3 of the anim file dispatcher, and the anim streams
// and SaveAnim of format 1 (Motion-JPEG AVI). The AVI reader (media/formats)
// and writer (media/video) define these functions once they are built; the
// definitions in anim_video_seams.cpp go then. Until then no AVI file
// opens and no AVI writer can be made. Main thread.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlBitMap;
struct vlAviReader;
struct vlAviWriter;

// The reader with width, height and frame count written, or NULL.
vlAviReader *OpenAviFile(const char *path, int32_t *width, int32_t *height, int32_t *frameCount);
// Frame `frame` as a new array of width x height words 0x00RRGGBB (freed
// with FreeMemory), or NULL.
uint32_t *ReadAviFrame(vlAviReader *reader, int32_t frame);
void CloseAviFile(vlAviReader *reader);

// A Motion-JPEG AVI writer of width x height frames at `fps` frames per
// second: 0 or an error code.
vlErrorCode OpenAviWriter(const char *path, int32_t fps, int32_t width, int32_t height,
                          int32_t quality, int32_t smooth, const char *title,
                          vlAviWriter **writer);
// Appends the picture as the next frame: 0 or an error code.
vlErrorCode WriteAviFrame(vlAviWriter *writer, const vlBitMap *picture, int32_t width,
                          int32_t height);
// Completes and closes the file and frees the writer: 0 or an error code.
vlErrorCode CloseAviWriter(vlAviWriter *writer);
