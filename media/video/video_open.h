// Choosing the source of a video file: every loaded plug-in with the video
// capability, in the plug-in list's order, then the built-in CDXL reader.
// Main thread.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "media/video/video_source.h"

struct vlOpenedVideo {
    vlVideoSource source;
    vlVideoSourceOps ops;  // the chosen source's operations
    vlVideoInfo info;
    int64_t fileSize;
};

// 0, ERR_READFILE (the file does not open) or ERR_LOADVIDEO (no source
// reads it), both with the path as the error argument.
vlErrorCode OpenVideoSource(const char *path, vlOpenedVideo *out);
// Closes the source; the record is cleared.
void CloseVideoSource(vlOpenedVideo *video);
