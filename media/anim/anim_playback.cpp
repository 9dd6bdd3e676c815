// Playback draws into the current display through the display library's
// output (SafeBlt, DisplayObject, the layers and the frame pacing), which
// is not built yet: until it lands both commands report that they cannot
// run.
#include "media/anim/anim_playback.h"

#include "base/error_codes.h"

int32_t CmdPlayAnim(vlVmState *) { return ERR_UNIMPLCMD; }

int32_t CmdPlayAnimDisk(vlVmState *) { return ERR_UNIMPLCMD; }
