// CompressFile and DecompressFile: files in the packed-file format.
#include "libs/dos/commands/dos_commands.h"
#include "libs/dos/packed_file.h"
#include "runtime/core/applet_unpack.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_aux.h"

// Uses the same magic as CmdDecompressFile, so the two must change together. The size is pushed
// only on success; a failure returns the error code with no result.
int32_t CmdCompressFile(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const char *source = GetArgString(state, 1, nullptr);
    const char *destination = GetArgString(state, 2, nullptr);
    uint64_t size = 0;
    vlErrorCode e = DeflateToPackedFile(kDosPackedMagic, source, destination, &size);
    if (e != 0) return e;
    VmPushNumber(state, static_cast<double>(size));
    return 1;
}

int32_t CmdDecompressFile(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const char *source = GetArgString(state, 1, nullptr);
    const char *destination = GetArgString(state, 2, nullptr);
    uint64_t size = 0;
    // The size is filled in by the unpacking and goes to the script as a double, which is exact up
    // to 2^53.
    vlErrorCode e = InflatePackedFile(kDosPackedMagic, source, destination, 0, VL_UNPACK_NO_LIMIT, &size);
    if (e != 0) return e;
    VmPushNumber(state, static_cast<double>(size));
    return 1;
}
