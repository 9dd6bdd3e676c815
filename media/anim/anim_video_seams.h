// The AVI reader and writer as the anim library calls them: reader type 3
// of the anim file dispatcher, and the anim streams and SaveAnim of format
// 1 (Motion-JPEG AVI). Both live with the other file formats in
// media/formats. Main thread.
#pragma once

#include "media/formats/avi_reader.h"
#include "media/formats/avi_writer.h"
