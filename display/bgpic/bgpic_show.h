// Showing a background picture on the current display, as DisplayBGPic
// does, and in keep-old mode (the transition engine) with copies of the
// display as it looked before and as it looks afterwards. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "runtime/core/object_registry.h"

struct vlVmState;
struct vlBitMap;

// Position value that is not passed on to the display.
constexpr int32_t SHOWBGPIC_NOPOSITION = 100000;

// Shows the picture at x, y (99999: keep the position when the size stays,
// else centre). With keepOld *newPicture and *oldPicture receive bitmaps
// the caller owns (the old one at the new picture's shown size). 0 or an
// error; an ERR_MEM after the picture was shown leaves no bitmaps.
vlErrorCode ShowBGPic(vlVmState *state, const vlObjectRef *ref, int32_t x, int32_t y, int32_t keepOld,
                      vlBitMap **newPicture, vlBitMap **oldPicture);
