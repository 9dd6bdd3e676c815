// Symbol list of ALSA ("libasound.so.2"), bound at run time. See
// optional_libs.h.
#pragma once

#include <alsa/asoundlib.h>

#include "platform/linux/optional_libs.h"

// snd_pcm_avail is optional: without it a finished channel counts as
// drained one second after its last write. snd_config_update_free_global
// (optional too) gives back ALSA's cached configuration at shutdown.
#define VL_ALSA_SYMBOLS(REQUIRED, OPTIONAL)  \
    REQUIRED(snd_pcm_open)                   \
    REQUIRED(snd_pcm_close)                  \
    REQUIRED(snd_pcm_prepare)                \
    REQUIRED(snd_pcm_writei)                 \
    REQUIRED(snd_pcm_status)                 \
    REQUIRED(snd_pcm_drop)                   \
    REQUIRED(snd_pcm_hw_params)              \
    REQUIRED(snd_pcm_hw_params_any)          \
    REQUIRED(snd_pcm_hw_params_malloc)       \
    REQUIRED(snd_pcm_hw_params_free)         \
    REQUIRED(snd_pcm_hw_params_set_access)   \
    REQUIRED(snd_pcm_hw_params_set_format)   \
    REQUIRED(snd_pcm_hw_params_set_rate_near) \
    REQUIRED(snd_pcm_hw_params_set_channels) \
    REQUIRED(snd_pcm_status_get_trigger_tstamp) \
    REQUIRED(snd_pcm_status_get_tstamp)      \
    REQUIRED(snd_pcm_status_sizeof)          \
    REQUIRED(snd_pcm_status_get_state)       \
    REQUIRED(snd_pcm_status_malloc)          \
    REQUIRED(snd_pcm_status_free)            \
    REQUIRED(snd_pcm_recover)                \
    REQUIRED(snd_pcm_hw_params_get_buffer_size) \
    REQUIRED(snd_pcm_hw_params_set_buffer_time_near) \
    REQUIRED(snd_pcm_state)                  \
    OPTIONAL(snd_pcm_avail)                  \
    OPTIONAL(snd_config_update_free_global)  \
    REQUIRED(snd_pcm_resume)

struct vlAlsaBindings {
    VL_ALSA_SYMBOLS(VL_BIND_MEMBER, VL_BIND_MEMBER)
    int32_t complete;
};

extern vlAlsaBindings gAlsa;
