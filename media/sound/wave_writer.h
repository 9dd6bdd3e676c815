// Writes a sample's frames as a RIFF WAVE file (PCM, 8-bit unsigned or
// 16-bit little-endian).
#pragma once

#include "base/error_codes.h"
#include "platform/linux/sound_channel.h"

// ERR_WRITEFILE ("Cannot write to file %s !") when the file cannot be
// opened, written or closed, ERR_MEM when a converted copy cannot be made;
// a failed write removes the file it made (a regular file only).
vlErrorCode WriteWaveFile(const char *fileName, const vlSampleData *sample);
