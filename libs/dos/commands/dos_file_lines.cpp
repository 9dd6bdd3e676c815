// FileLines: an iterator over the lines of a file for the generic for
// loop. Its stream lives in a full userdata under the registry's "FILE*"
// metatable, whose finaliser closes the stream when a loop that was left
// early lets the iterator be collected.
#include <cstring>

#include "libs/dos/commands/dos_files.h"
#include "libs/dos/line_reader.h"
#include "platform/linux/file_handle.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/vm/vm_aux.h"

namespace {

const char kStreamMetatable[] = "FILE*";
// Longest line FileLines yields; the rest of a longer line comes next.
constexpr int64_t kLineLimit = 1024;

// The finaliser of the stream userdata.
int32_t CloseLinesStream(vlVmState *state) {
    auto *slot = static_cast<vlFileHandle **>(VmToUserdata(state, 1));
    if (slot != nullptr && *slot != nullptr) {
        CloseFileHandle(*slot);
        *slot = nullptr;
    }
    return 0;
}

// Upvalues: 1 the "FILE*" metatable, 2 the stream userdata, 3 the close flag.
int32_t FileLinesIterator(vlVmState *state) {
    auto *slot = static_cast<vlFileHandle **>(VmToUserdata(state, VmUpvalueIndex(2)));
    vlFileHandle *stream = slot != nullptr ? *slot : nullptr;
    // A stream of unknown size (a pipe) ends where its bytes end.
    if (stream != nullptr && (stream->size < 0 || !IsEndOfFile(stream))) {
        char line[kLineLimit];
        vlLinePiece piece;
        ReadLinePiece(stream, kLineLimit, line, sizeof line, &piece);
        if (piece.consumed > 0) {
            // The line ends at its first zero byte.
            const void *zero = std::memchr(line, 0, piece.stored);
            const size_t length = zero != nullptr ? static_cast<size_t>(static_cast<const char *>(zero) - line) : piece.stored;
            VmPushBytes(state, line, length);
            return 1;
        }
    }
    if (stream != nullptr && VmToNumber(state, VmUpvalueIndex(3)) != 0) {
        VmSetTop(state, 0);
        CloseFileHandle(stream);
        *slot = nullptr;
    }
    return 0;
}

}  // namespace

void InstallFileLinesMetatable(vlVmState *state) {
    VmNewNamedMetatable(state, kStreamMetatable);
    VmPushString(state, "__gc");
    VmPushNativeClosure(state, CloseLinesStream, 0);
    VmRawSet(state, -3);
    VmSetTop(state, -2);
}

int32_t CmdFileLines(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const char *name = GetArgString(state, 1, nullptr);
    vlFileHandle *stream = OpenFileHandle(name, FILEMODE_READ);
    if (stream == nullptr) return SetErrorArgString(name), ERR_READFILE;
    // The userdata owns the stream from here on: a failing allocation below
    // unwinds, and the collector's finaliser closes it.
    auto *slot = static_cast<vlFileHandle **>(VmNewUserdata(state, sizeof(vlFileHandle *)));
    *slot = stream;
    VmGetNamedMetatable(state, kStreamMetatable);
    VmSetMetatable(state, -2);
    VmGetNamedMetatable(state, kStreamMetatable);
    VmInsert(state, -2);
    VmPushNumber(state, 1);
    VmPushNativeClosure(state, FileLinesIterator, 3);
    return 1;
}
