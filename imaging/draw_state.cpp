/*
 * Keeps the blit settings in two plain globals and a private copy of the output hooks; the tag
 * getter and setter return 1 for a tag they handle and 0 to pass it on.
 */
#include "imaging/draw_state.h"

#include <type_traits>

#include "imaging/bitmap.h"

static_assert(std::is_same<decltype(&GetBlitModeTag), vlTagGetter>::value,
              "GetBlitModeTag is a run-time tag getter hook");
static_assert(std::is_same<decltype(&SetBlitModeTag), vlTagSetter>::value,
              "SetBlitModeTag is a run-time tag setter hook");

int32_t gMaskMode = MASKVISIBLE;
int32_t gAlphaIntensity = 128;

namespace {
vlOutputHooks gHooks = {nullptr, nullptr};
}

int32_t GetBlitModeTag(vlVmState *, int32_t tag, int32_t *value) {
    switch (tag) {
    // A null value pointer still counts as handled.
    case VL_TAG_MASKMODE: if (value) *value = gMaskMode; return 1;
    case VL_TAG_ALPHAINTENSITY: if (value) *value = gAlphaIntensity; return 1;
    default: return 0;
    }
}

int32_t SetBlitModeTag(vlVmState *, int32_t tag, int32_t value) {
    switch (tag) {
    case VL_TAG_MASKMODE: gMaskMode = value; return 1;
    case VL_TAG_ALPHAINTENSITY: gAlphaIntensity = value; return 1;
    default: return 0;
    }
}

void SetOutputHooks(const vlOutputHooks *hooks) {
    // The record is copied, so the caller's own may go away after this call.
    gHooks = hooks ? *hooks : vlOutputHooks{nullptr, nullptr};
}

vlDisplay *CurrentDisplayForImaging() {
    return gHooks.currentDisplay ? gHooks.currentDisplay() : nullptr;
}

vlOutputExtent CurrentOutputExtent() {
    vlOutputExtent extent = {0, 0, 0, 0};
    // The extent is zeroed first, so fields a hook leaves alone stay 0.
    if (gHooks.outputExtent) gHooks.outputExtent(&extent);
    return extent;
}
