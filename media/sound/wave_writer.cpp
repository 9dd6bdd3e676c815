/*
 * Turns a sample into a complete wave file: it derives the layout from the PCM code, converts the
 * frames in a copy when their byte form differs from the file's, then writes a 44-byte header, the
 * data and zero padding. The size check and the copy come before the file is opened, so a failure
 * there leaves an existing file untouched.
 */
#include "media/sound/wave_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "base/run_globals.h"
#include "media/sound/sample_data.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"

namespace {

void PutLe32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
void PutLe16(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

bool WriteAll(vlFileHandle *f, const uint8_t *data, int64_t n) {
    while (n > 0) {
        // The write call takes a 32-bit count, so larger data goes out in pieces of 1 GiB. With n
        // at 0 nothing is written and the result is true, which data without padding needs.
        uint32_t chunk = n > 0x40000000 ? 0x40000000u : static_cast<uint32_t>(n);
        if (WriteFileData(f, data, chunk) != chunk) return false;
        data += chunk;
        n -= chunk;
    }
    return true;
}

// Closes the handle and removes what it made, when that is a regular file.
void Discard(vlFileHandle *f, const char *fileName) {
    CloseFileHandle(f);
    char buffer[VL_PATH_BUFFER];
    const char *path = ConvertPathSeparators(fileName, buffer);
    struct stat st;
    // lstat does not follow a symbolic link, so a link or a device given as the target stays in
    // place.
    if (lstat(path, &st) == 0 && S_ISREG(st.st_mode)) unlink(path);
}

}  // namespace

vlErrorCode WriteWaveFile(const char *fileName, const vlSampleData *sample) {
    SetErrorArgString(fileName);
    int32_t code = sample->pcmCode;
    int32_t bits = code >= PCM_MONO_S16 && code <= PCM_STEREO_S16 ? 16 : 8;
    int32_t channels = code == PCM_STEREO_U8 || code == PCM_STEREO_S8 || code == PCM_STEREO_S16 ? 2 : 1;
    int32_t bytesPerFrame = bits / 8 * channels;
    int64_t dataBytes = SampleBytes(sample->frameCount, sample->bytesPerFrame);
    // Keeps the RIFF size within 32 bits: the largest length allowed, 4294967255, pads to
    // 4294967256, and 36 more give 4294967292.
    if (dataBytes < 0 || dataBytes > 0xFFFFFFFFll - 40) return ERR_MEM;
    int64_t padded = (dataBytes + 3) & ~int64_t{3};

    // Signed bytes are written unsigned, big-endian words swapped, both from
    // a copy.
    bool flip = code == PCM_MONO_S8 || code == PCM_STEREO_S8;
    bool swap = bits == 16 && (sample->flags & PCM_FLAG_BIGENDIAN);
    uint8_t *copy = nullptr;
    if ((flip || swap) && dataBytes > 0) {
        copy = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(dataBytes), 0));
        if (!copy) return ERR_MEM;
        if (flip) {
            FlipSignedBytes(sample->frames, copy, dataBytes);
        } else {
            for (int64_t i = 0; i + 1 < dataBytes; i += 2) {
                copy[i] = sample->frames[i + 1];
                copy[i + 1] = sample->frames[i];
            }
        }
    }
    vlFileHandle *f = OpenFileHandle(fileName, FILEMODE_WRITE);
    if (!f) {
        FreeMemory(copy);
        return ERR_WRITEFILE;
    }
    uint8_t header[44];
    memcpy(header, "RIFF", 4);
    // Counts what follows this field: 36 header bytes and the padded data. The data size at offset
    // 40 leaves the padding out, so 5 data bytes give 44 here and 5 there.
    PutLe32(header + 4, static_cast<uint32_t>(padded + 36));
    memcpy(header + 8, "WAVEfmt ", 8);
    PutLe32(header + 16, 16);
    PutLe16(header + 20, 1);
    PutLe16(header + 22, static_cast<uint32_t>(channels));
    PutLe32(header + 24, static_cast<uint32_t>(sample->rate));
    PutLe32(header + 28, static_cast<uint32_t>(bytesPerFrame * sample->rate));
    PutLe16(header + 32, static_cast<uint32_t>(bytesPerFrame));
    PutLe16(header + 34, static_cast<uint32_t>(bits));
    memcpy(header + 36, "data", 4);
    PutLe32(header + 40, static_cast<uint32_t>(dataBytes));
    static const uint8_t kZeros[4] = {};
    bool ok = WriteAll(f, header, sizeof header) && WriteAll(f, copy ? copy : sample->frames, dataBytes) &&
              WriteAll(f, kZeros, padded - dataBytes) && FlushFileHandle(f);
    FreeMemory(copy);
    if (!ok) {
        Discard(f, fileName);
        return ERR_WRITEFILE;
    }
    // Closing can still report a failed write, so its result decides too.
    if (!CloseFileHandle(f)) {
        Discard(nullptr, fileName);
        return ERR_WRITEFILE;
    }
    return 0;
}
