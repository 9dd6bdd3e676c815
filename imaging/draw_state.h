// Run-wide drawing state of the blit code: the mask mode and the alpha
// intensity that scripts set through run-time tags 5 and 7, the two tag
// hooks that serve those tags, and the hooks through which the imaging
// engine asks the display library about the current display and output.
// Main thread only.
#pragma once

#include <cstdint>

#include "base/run_tags.h"

struct vlDisplay;

// Run-time tags served here: VL_TAG_MASKMODE (5, gMaskMode, SetMaskMode)
// and VL_TAG_ALPHAINTENSITY (7, gAlphaIntensity, SetAlphaIntensity). The
// start-up registers GetBlitModeTag and SetBlitModeTag with AddTagGetter
// and AddTagSetter.

// Mask mode for drawing into a selected mask (MASKVISIBLE .. MASKOR);
// initially MASKVISIBLE.
extern int32_t gMaskMode;
// Value written into a selected alpha channel; -1 (VANILLACOPY) takes the
// source's own alpha. Initially 128.
extern int32_t gAlphaIntensity;

// Getter hook of the run-time tags: for tags 5 and 7 stores the value
// through `value` and returns 1; any other tag returns 0 (and leaves
// `value`) so that the tag code asks the next hook.
int32_t GetBlitModeTag(vlVmState *state, int32_t tag, int32_t *value);
// Setter hook: for tags 5 and 7 sets the value and returns 1; others 0.
int32_t SetBlitModeTag(vlVmState *state, int32_t tag, int32_t value);

// The area that positions resolve against when no total size is given:
// the current output target's clip rectangle when a clip region is set on
// it (x and y are then its offset), else (0, 0, target width, height).
struct vlOutputExtent {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// What the display library tells the imaging engine. The display library
// fills these at its registration; while a hook is NULL (no display
// library, or before it starts) there is no current display and the output
// extent is empty (all 0).
struct vlOutputHooks {
    // gCurrentDisplay of the display library.
    vlDisplay *(*currentDisplay)();
    // Fills the extent of gCurrentOutputTarget (see vlOutputExtent).
    void (*outputExtent)(vlOutputExtent *extent);
};

// Installs the hooks (NULL or a record with NULL members clears them).
void SetOutputHooks(const vlOutputHooks *hooks);
// The current display, NULL when none or no hook is installed.
vlDisplay *CurrentDisplayForImaging();
// The current output extent, all 0 when no hook is installed.
vlOutputExtent CurrentOutputExtent();
