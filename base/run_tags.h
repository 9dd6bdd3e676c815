// The run-time tag numbers and the types of the tag hooks: the tagged
// interface itself lives in runtime/core/runtime_tags.h; libraries below it
// (the imaging engine's blit modes) serve their tags through these hooks.
#pragma once

#include <cstdint>

struct vlVmState;

// Tag numbers. The runtime core stores the core tags; the others go to the hooks.
enum vlRuntimeTag : int32_t {
    VL_TAG_END = 0,
    VL_TAG_EVENTTIMEOUT = 1,    // gEventTimeout, ms (core)
    VL_TAG_QUIET = 2,           // gQuietFlag (core)
    VL_TAG_NOSOUND = 3,         // sound library
    VL_TAG_SOUNDTAG4 = 4,       // sound library
    VL_TAG_MASKMODE = 5,        // graphics library
    VL_TAG_PRELOADACTIVE = 6,   // gPreloadActive (core)
    VL_TAG_ALPHAINTENSITY = 7,  // graphics library
    VL_TAG_CALLBACKDEPTH = 11,  // gCallbackDepth: non-zero raises, 0 lowers (core)
    VL_TAG_EXITONERROR = 12,    // gExitOnErrorFlag (core)
    VL_TAG_ONSAMPLELOOP = 13,   // sound library: handler names
    VL_TAG_ONSAMPLEEND = 14,
    VL_TAG_ONMUSICEND = 19,
    VL_TAG_LINEINFOVALID = 23,  // gLineInfoValid: set by the core, read through hooks only
    VL_TAG_ONVIDEOEND = 24,
};

// A tag hook answers non-zero when it served the tag.
typedef int32_t (*vlTagSetter)(vlVmState *state, int32_t tag, int32_t value);
typedef int32_t (*vlTagGetter)(vlVmState *state, int32_t tag, int32_t *value);
