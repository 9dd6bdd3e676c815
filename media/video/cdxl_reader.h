// The built-in video source for CDXL files: equal-sized frames, each a
// 32-byte big-endian header, a 12-bit palette, planar picture data
// (palette colours, HAM6 or HAM8) and signed 8-bit mono sound. Packets
// alternate picture and sound, one of each per frame; pictures decode to
// 32-bit pixels with the bytes A, R, G, B in memory. A handle is used by
// one thread at a time.
#pragma once

#include <cstdint>

#include "media/video/video_source.h"

// The reader, or NULL for a missing file, a header type other than 1, a
// file of one frame, frames of unequal size or a damaged first header.
void *OpenCdxlVideo(const char *path, vlVideoInfo *info);
void CloseCdxlVideo(void *handle);
// 0 with a packet (freed with FreeMemory), VIDEOPACKET_END at the end,
// VIDEOPACKET_NOMEMORY when memory ran out (the caller retries).
int32_t NextCdxlPacket(void *handle, vlVideoPacket *packet);
void FreeCdxlPacket(void *packet);
// The picture of a picture packet into the reader's pixel buffer; its
// address and pitch go to the frame's slots. 0, or 1 for a sound packet.
int32_t DecodeCdxlPicture(void *handle, void *packet, vlVideoFrame *frame);
// The sound of a sound packet as 16-bit samples (value x 256). 0, or 1 for
// a picture packet.
int32_t DecodeCdxlSound(void *handle, void *packet, vlAudioFrame *frame);
// Moves to the frame at `position` milliseconds (negative: the first, past
// the end: the last). 0, or -1 when the file cannot seek.
int32_t SeekCdxlVideo(void *handle, int64_t position, int32_t seekMode, int32_t extra);
int32_t GetCdxlFrames(void *handle);
const char *GetCdxlFormat(void *handle);

// The eleven operations of the built-in source.
extern const vlVideoSourceOps gCdxlSourceOps;

// Frames per second of a CDXL file of frames of `frameSize` bytes (the
// data rate of a single-, double- or quad-speed CD-ROM drive).
double CdxlFramesPerSecond(int64_t frameSize);
