// The host functions of the dos table that are not the platform's own.
#include <cstdint>
#include <cstring>

#include "base/path_strings.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/file_lock.h"
#include "runtime/plugins/plugin_tables.h"

namespace {

// These functions adapt the platform's file, lock and directory calls to the records and integer
// widths of the plug-in interface. Lock queries and directory scans first fill a local vlFileInfo,
// which FillEntry converts into the plug-in's pointer-sized words. The name splitter touches no
// file: it only parses text, with ReadNumber advancing through the digits.
constexpr size_t kChunkPrefixLength = sizeof ":::chunk" - 1;

// The unsigned decimal number at *text (0 when there is no digit; kept at
// INT64_MAX when it is larger); *text moves past its digits.
int64_t ReadNumber(const char **text)
{
    int64_t value = 0;
    const char *p = *text;
    for (; *p >= '0' && *p <= '9'; p++) {
        const int64_t digit = *p - '0';
        // The test comes before the multiplication, so the sum can't overflow; once at INT64_MAX,
        // value stays there while the remaining digits are still consumed.
        value = value > (INT64_MAX - digit) / 10 ? INT64_MAX : value * 10 + digit;
    }
    *text = p;
    return value;
}

void FillEntry(vlPluginFileEntry *out, const char *name, const vlFileInfo &info)
{
    out->name = name;
    out->isDirectory = info.isDirectory != 0;
    // Only the low 32 bits survive: a size of 0x140000000 is reported as 0x40000000.
    out->size = static_cast<uint32_t>(info.size);
    out->protection = static_cast<uint32_t>(info.protection);
}

}  // namespace

int64_t HostSeek(vlFileHandle *handle, uint32_t offset, int32_t mode)
{
    // The offset is zero-extended, so 0xFFFFFFFF seeks by 4294967295 and not by -1.
    return SeekFile(handle, static_cast<int64_t>(offset), mode);
}

int32_t HostExamineLock(const vlLock *lock, vlPluginFileEntry *out)
{
    vlFileInfo info{};
    ExamineLock(lock, &info);
    FillEntry(out, nullptr, info);
    return 1;
}

int32_t HostNextDirEntry(vlLock *lock, vlPluginWord, vlPluginFileEntry *out)
{
    const char *name = nullptr;
    int32_t isDirectory = 0;
    vlFileInfo info{};
    if (!NextDirEntry(lock, &name, &isDirectory, &info))
        return 0;
    info.isDirectory = isDirectory;
    FillEntry(out, name, info);
    return 1;
}

int32_t HostSplitChunkName(const char *name, char *buffer, int32_t size, int64_t *offset, int64_t *length)
{
    if (name == nullptr)
        name = "";
    const char *file = name;
    int64_t at = -1, bytes = -1;
    if (IsVirtualName(name)) {
        const char *p = name + kChunkPrefixLength;
        at = ReadNumber(&p);
        const char *colon = std::strchr(p, ':');
        bytes = 0;
        if (colon != nullptr) {
            p = colon + 1;
            bytes = ReadNumber(&p);
        }
        // For ":::chunk100:50/a.png" this gives offset 100, length 50 and file "a.png"; without a
        // slash the file is empty.
        const char *slash = std::strchr(name + kChunkPrefixLength, '/');
        file = slash != nullptr ? slash + 1 : "";
    }
    if (offset != nullptr)
        *offset = at;
    if (length != nullptr)
        *length = bytes;
    const size_t n = std::strlen(file);
    // The terminator needs room too: "a.png" takes a size of 6. Offset and length are already
    // stored when this fails.
    if (buffer == nullptr || size <= 0 || n >= static_cast<size_t>(size))
        return 0;
    std::memcpy(buffer, file, n + 1);
    return 1;
}
