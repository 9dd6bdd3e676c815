// CRC-32 and MD5 of files, and patches applied between file objects.
#include <cstdio>
#include <cstring>
#include <zlib.h>

#include "libs/dos/commands/dos_callbacks.h"
#include "libs/dos/commands/dos_commands.h"
#include "libs/dos/commands/dos_files.h"
#include "libs/string/md5.h"
#include "platform/linux/event_hooks.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/vm/vm_aux.h"

namespace {

constexpr uint32_t kChecksumBlock = 65536;
// Bytes of a patch between two looks at pending input.
constexpr uint32_t kPatchBlock = 4096;

// Feeds every byte of the named file to `add`: 0, ERR_WRONGUSAGE for an
// empty name, ERR_MEM, ERR_READFILE (the name as argument), or ERR_READ
// when a read fails before the end.
template <typename Add>
vlErrorCode ReadWholeFile(const char *name, Add add)
{
    if (name[0] == '\0') return ERR_WRONGUSAGE;
    auto *block = static_cast<uint8_t *>(AllocMemory(kChecksumBlock, 0));
    if (block == nullptr) return ERR_MEM;
    vlFileHandle *stream = OpenFileHandle(name, FILEMODE_READ);
    if (stream == nullptr) {
        FreeMemory(block);
        return SetErrorArgString(name), ERR_READFILE;
    }
    vlErrorCode e = 0;
    for (;;) {
        const uint32_t got = ReadFileBytes(stream, block, kChecksumBlock);
        if (got == 0) {
            if (StreamFailed(stream)) e = ERR_READ;
            break;
        }
        add(block, got);
    }
    CloseFileHandle(stream);
    FreeMemory(block);
    return e;
}

void FillProgress(vlVmState *state, const void *context)
{
    SetFieldNumber(state, "progress", *static_cast<const int32_t *>(context));
}

// The three files of ApplyPatch, looked up again whenever script code may
// have run (a callback or a handler may close them).
struct vlPatchFiles {
    vlObjectRef refs[3];
    vlFile *patch;
    vlFile *old;
    vlFile *result;

    vlErrorCode Find() {
        vlErrorCode e = FindFileObject(&refs[0], &patch);
        if (e == 0) e = FindFileObject(&refs[1], &old);
        if (e == 0) e = FindFileObject(&refs[2], &result);
        return e;
    }
};

// Writes the patched bytes to the new file's stream; its record follows.
vlErrorCode WritePatched(vlFile *file, const uint8_t *bytes, uint32_t count)
{
    return count > 0 ? WriteFileObjectBytes(file, file->stream, bytes, 1, count) : 0;
}

}  // namespace

int32_t CmdCRC32(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    uLong crc = crc32(0L, Z_NULL, 0);
    vlErrorCode e = ReadWholeFile(GetArgString(state, 1, nullptr),
                                  [&](const uint8_t *bytes, uint32_t n) { crc = crc32(crc, bytes, n); });
    if (e != 0) return e;
    VmPushNumber(state, static_cast<double>(crc & 0xFFFFFFFFul));
    return 1;
}

int32_t CmdMD5(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlMd5Context md5;
    Md5Init(&md5);
    vlErrorCode e =
        ReadWholeFile(GetArgString(state, 1, nullptr), [&](const uint8_t *bytes, uint32_t n) { Md5Update(&md5, bytes, n); });
    if (e != 0) return e;
    unsigned char digest[16];
    Md5Final(&md5, digest);
    char text[33];
    for (int i = 0; i < 16; i++) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    VmPushString(state, text);
    return 1;
}

int32_t CmdApplyPatch(vlVmState *state) {
    CheckArgCount(state, 3, 4);
    vlPatchFiles files;
    for (int32_t i = 0; i < 3; i++) files.refs[i] = GetArgObjectRef(state, i + 1);
    const bool callback = VmGetTop(state) >= 4 && VmType(state, 4) != VM_TNIL;
    if (callback) CheckArgFunction(state, 4);
    vlErrorCode e = files.Find();
    if (e != 0) return e;
    const int64_t n = files.patch->size;
    if (n <= 0) return 0;
    const double step = 100.0 / static_cast<double>(n);
    double sum = 0;
    int32_t last = 0;
    uint8_t patch[kPatchBlock];
    uint8_t old[kPatchBlock];
    uint8_t out[kPatchBlock];
    for (int64_t done = 0; done < n;) {
        const uint32_t want = static_cast<uint32_t>(n - done < kPatchBlock ? n - done : kPatchBlock);
        const uint32_t got = ReadFileData(files.patch->stream, patch, want);
        files.patch->position += got;
        // The old file gives bytes while its recorded size lasts; after it
        // the patch byte is complemented.
        const int64_t oldLeft = files.old->size - files.old->position;
        const uint32_t oldWant = static_cast<uint32_t>(oldLeft <= 0 ? 0 : (oldLeft < got ? oldLeft : got));
        const uint32_t oldGot = oldWant > 0 ? ReadFileData(files.old->stream, old, oldWant) : 0;
        files.old->position += oldGot;
        const uint32_t valid = oldGot < oldWant ? oldGot : got;
        for (uint32_t i = 0; i < valid; i++)
            out[i] = static_cast<uint8_t>(i < oldGot ? patch[i] ^ old[i] : ~patch[i]);
        uint32_t written = 0;
        for (uint32_t i = 0; i < valid; i++) {
            sum += step;
            const int32_t percent = static_cast<int32_t>(sum);
            if (percent != last && callback) {
                if ((e = WritePatched(files.result, out + written, i + 1 - written)) != 0) return e;
                written = i + 1;
                if ((e = CallScriptCallback(state, 4, 0, FillProgress, &percent)) != 0) return e;
                int32_t status = 0;
                if (ServiceEventsHook(state, nullptr, &status) != 0) return status;
                if ((e = files.Find()) != 0) return e;
            }
            last = percent;
        }
        if ((e = WritePatched(files.result, out + written, valid - written)) != 0) return e;
        done += valid;
        if (valid < want) return ERR_READ;
        // Pending input is handled between blocks; a quit ends the patch.
        int32_t status = 0;
        if (ServiceEventsHook(state, nullptr, &status) != 0) return status;
        if ((e = files.Find()) != 0) return e;
    }
    return 0;
}
