// Samples as plug-ins reach them through the host's sound table: the
// sample's frames (its own or a copy) and the copy handed back.
#pragma once

#include <cstdint>

#include "base/object_header.h"
#include "runtime/plugins/plugin_interface.h"

struct vlSampleData;

// The sample whose id and handle both match: true with the outputs (each
// may be NULL); false with the id as the error's number when none.
bool GetSampleInfo(const vlObjectRef *ref, int32_t *formatCode, vlSampleData **data, int32_t *dataBytes,
                   int32_t *rate);
// NULL when the sample does not exist, plays, or the copy cannot be made.
void *HostGetSampleData(const vlPluginObjectRef *sample, int32_t direct, vlPluginWord unused,
                        vlPluginSampleData *out);
// A copy goes back into the sample when it still exists and does not play;
// otherwise the copy is dropped.
void HostFreeSampleData(void *handle);
