// The Motion-JPEG AVI writer behind SaveAnim and the anim streams of format
// 1: an OpenDML file with one 16-bit stereo PCM stream of silence (stream
// 0, one frame's duration per frame) and one MJPG video stream (stream 1),
// written frame by frame. The file is split into RIFF segments ("AVI "
// up to 1e9 bytes, then "AVIX" segments of 2e9), each with standard indexes
// reserved in place and a super index in the header; the first segment also
// gets an "idx1" index, collected in a temporary file while it is written.
//
// Every write, seek and close is checked: the first failure gives
// ERR_WRITEFILE with the file's name, and the writer then refuses frames
// and CloseAviWriter returns that error. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlBitMap;
struct vlAviWriter;

// Creates the file and writes everything up to the first "movi" list.
// fps 1..44100 (and a frame period that leaves a sample rate), sides
// 1..65500, else ERR_WRONGUSAGE; ERR_MEM; ERR_WRITEFILE with the name of
// the AVI or temporary file. On failure *writer is NULL.
vlErrorCode OpenAviWriter(const char *path, int32_t fps, int32_t width, int32_t height,
                          int32_t quality, int32_t smooth, const char *title,
                          vlAviWriter **writer);
// Appends the picture (width x height of it, scaled to the writer's size
// when they differ) as one audio and one video chunk. A failure before
// anything is written leaves the file as it was: the scaler's code,
// ERR_LOCKBMAP, ERR_MEM, ERR_SAVEANIM (the file would need more standard
// indexes than the super indexes hold).
vlErrorCode WriteAviFrame(vlAviWriter *writer, const vlBitMap *picture, int32_t width,
                          int32_t height);
// Completes the indexes, sizes and header, closes the file and frees the
// writer: 0, or ERR_WRITEFILE (also for an earlier failed write).
vlErrorCode CloseAviWriter(vlAviWriter *writer);
// Releases a writer without completing the file (its temporary file is
// removed). NULL does nothing.
void FreeAviWriter(vlAviWriter *writer);

// Limits of the file layout; tests lower them to reach segment changes and
// the end of the super indexes with small files.
struct vlAviWriterLimits {
    int64_t firstSegment;   // bytes before the first segment change
    int64_t laterSegments;  // bytes before each later one
    int32_t superEntries;   // standard indexes per stream, at most 1022
};
extern vlAviWriterLimits gAviWriterLimits;
