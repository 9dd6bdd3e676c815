// Sample formats other than WAVE: the first loaded sample saver plug-in
// whose format table holds the format writes the sample.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlSampleData;

// ERR_UNKNOWNSMPOUT when no plug-in has the format, ERR_SAVESAMPLE when the
// plug-in reports a failure.
vlErrorCode SaveSampleWithPlugin(const char *file, const vlSampleData *data, int32_t format);
