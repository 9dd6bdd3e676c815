/*
 * Reads optional script table fields into 64-bit frame values and the sample-reading options. A
 * field that is missing leaves the caller's default in place.
 */
#include "media/soundlib/sample_options.h"

#include <cmath>

#include "base/error_codes.h"
#include "media/sound/sample_mixing.h"
#include "runtime/core/arg_accessors.h"

bool GetTableFieldFrames(vlVmState *state, int32_t table, const char *field, int64_t *out, int32_t *error) {
    double v = 0;
    if (!GetTableFieldFloat(state, table, field, &v, nullptr)) return false;
    // NaN is caught first because it fails both range comparisons below, and converting it to an
    // integer is undefined.
    if (std::isnan(v)) {
        *error = ERR_WRONGUSAGE;
        return false;
    }
    // 2^63 is the first double past the range.
    *out = v >= 9223372036854775808.0 ? INT64_MAX : v <= -9223372036854775808.0 ? INT64_MIN : static_cast<int64_t>(v);
    return true;
}

int32_t ReadSampleOptions(vlVmState *state, int32_t table, vlSampleReadOptions *o) {
    if (table == 0) return 0;
    int32_t loop = 0, error = 0;
    if (GetTableFieldNumber(state, table, "loop", &loop, nullptr)) o->loop = loop;
    // The results can be ignored: an error, once set, is not cleared by later fields.
    GetTableFieldFrames(state, table, "offset", &o->offset, &error);
    GetTableFieldFrames(state, table, "start", &o->start, &error);
    GetTableFieldFrames(state, table, "end", &o->end, &error);
    return error;
}
