// The ILBM helpers that the picture reader and the IFF ANIM reader share:
// the chunk scan, the BODY decoders, planar-to-chunky conversion and HAM.
#include <cstring>

#include "media/formats/ilbm.h"
#include "media/formats/ilbm_rows.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"

bool UnpackByteRun1Row(vlByteCursor *in, uint8_t *out, int64_t count) {
    int64_t i = 0;
    while (i < count) {
        if (in->at == in->end) return false;
        const int8_t control = static_cast<int8_t>(*in->at++);
        if (control >= 0) {
            // A literal: bytes past the row's end are read and dropped.
            const int64_t n = int64_t(control) + 1;
            const int64_t available = in->end - in->at;
            const int64_t take = n < available ? n : available;
            const int64_t keep = take < count - i ? take : count - i;
            std::memcpy(out + i, in->at, static_cast<size_t>(keep));
            i += keep;
            in->at += take;
            if (take < n) return false;
        } else if (control != -128) {
            if (in->at == in->end) return false;
            const uint8_t value = *in->at++;
            int64_t n = 1 - int64_t(control);
            if (n > count - i) n = count - i;
            std::memset(out + i, value, static_cast<size_t>(n));
            i += n;
        }
    }
    return true;
}

bool ReadPlainRow(vlByteCursor *in, uint8_t *out, int64_t count) {
    const int64_t available = in->end - in->at;
    const int64_t take = count < available ? count : available;
    if (out != nullptr && take > 0) std::memcpy(out, in->at, static_cast<size_t>(take));
    in->at += take;
    return take == count;
}

bool CursorFromStream(vlByteStream *stream, vlByteCursor *cursor, uint8_t **copy) {
    *copy = nullptr;
    const uint64_t remaining = StreamRemaining(stream);
    if (stream->data != nullptr) {
        cursor->at = stream->data + stream->position;
    } else {
        if (remaining > 0x7FFFFFFF) return false;
        *copy = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(remaining), 0));
        if (remaining > 0 && (*copy == nullptr || !StreamRead(stream, *copy, remaining))) {
            FreeMemory(*copy);
            *copy = nullptr;
            return false;
        }
        cursor->at = *copy;
        stream->position -= remaining;
    }
    cursor->end = cursor->at + remaining;
    return true;
}

namespace {

// Both BODY decoders: plane rows of each row, then the mask row.
int32_t ReadPlaneBody(vlByteStream *body, uint8_t *planes, int32_t width, int32_t height,
                      int32_t planeCount, int32_t masking, bool packed) {
    vlByteCursor in;
    uint8_t *copy = nullptr;
    if (!CursorFromStream(body, &in, &copy)) return 0;
    const uint8_t *start = in.at;
    const int64_t bytesPerRow = IlbmBytesPerRow(width);
    const int64_t planeSize = bytesPerRow * height;
    uint8_t *maskRow = masking == 1
                           ? static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(bytesPerRow), 0))
                           : nullptr;
    bool complete = masking != 1 || maskRow != nullptr;
    for (int32_t y = 0; y < height && complete; y++) {
        for (int32_t p = 0; p < planeCount && complete; p++) {
            uint8_t *row = planes + p * planeSize + y * bytesPerRow;
            complete = packed ? UnpackByteRun1Row(&in, row, bytesPerRow)
                              : ReadPlainRow(&in, row, bytesPerRow);
        }
        if (complete && masking == 1)
            complete = packed ? UnpackByteRun1Row(&in, maskRow, bytesPerRow)
                              : ReadPlainRow(&in, nullptr, bytesPerRow);
    }
    FreeMemory(maskRow);
    StreamSkip(body, static_cast<uint64_t>(in.at - start));
    FreeMemory(copy);
    return complete ? 1 : 0;
}

}  // namespace

int32_t ReadByteRun1Body(vlByteStream *body, uint8_t *planes, int32_t width, int32_t height,
                         int32_t planeCount, int32_t masking) {
    return ReadPlaneBody(body, planes, width, height, planeCount, masking, true);
}

int32_t ReadRawBody(vlByteStream *body, uint8_t *planes, int32_t width, int32_t height,
                    int32_t planeCount, int32_t masking) {
    return ReadPlaneBody(body, planes, width, height, planeCount, masking, false);
}

int32_t FindIffChunk(vlFileHandle *file, const char *name) {
    for (int32_t attempt = 0; attempt < 2; attempt++) {
        if (IsEndOfFile(file)) SeekFile(file, 12, SEEKMODE_START);
        char window[4];
        bool filled = true;
        for (char &c : window) {
            const int32_t b = GetFileChar(file);
            if (b < 0) {
                filled = false;
                break;
            }
            c = static_cast<char>(b);
        }
        while (filled) {
            if (std::memcmp(window, name, 4) == 0) return 1;
            if (std::memcmp(window, "BODY", 4) == 0 && std::memcmp(name, "BODY", 4) != 0) break;
            const int32_t b = GetFileChar(file);
            if (b < 0) break;
            std::memmove(window, window + 1, 3);
            window[3] = static_cast<char>(b);
        }
    }
    return 0;
}

void PlanarToChunky(const uint8_t *planes, int32_t width, int32_t height, int32_t planeCount,
                    int32_t bytesPerRow, void *output, int32_t outputRowLength) {
    if (planeCount == 24) {
        uint8_t *out = static_cast<uint8_t *>(output);
        for (int32_t y = 0; y < height; y++) {
            const uint8_t *row = planes + int64_t(y) * bytesPerRow * 24;
            uint8_t *word = out + int64_t(y) * outputRowLength * 4;
            for (int32_t x = 0; x < width; x++, word += 4) {
                const int32_t byte = x >> 3;
                const int32_t shift = 7 - (x & 7);
                uint32_t value = 0;
                for (int32_t k = 0; k < 24; k++)
                    value |= uint32_t((row[k * bytesPerRow + byte] >> shift) & 1) << k;
                word[0] = 0;
                word[1] = static_cast<uint8_t>(value);
                word[2] = static_cast<uint8_t>(value >> 8);
                word[3] = static_cast<uint8_t>(value >> 16);
            }
        }
        return;
    }
    uint8_t *out = static_cast<uint8_t *>(output);
    const int64_t planeSize = int64_t(bytesPerRow) * height;
    for (int32_t p = 0; p < planeCount; p++) {
        const uint8_t bit = static_cast<uint8_t>(1u << p);
        for (int32_t y = 0; y < height; y++) {
            const uint8_t *row = planes + p * planeSize + int64_t(y) * bytesPerRow;
            uint8_t *dst = out + int64_t(y) * width;
            for (int32_t x = 0; x < width; x++)
                if (row[x >> 3] & (0x80 >> (x & 7))) dst[x] |= bit;
        }
    }
}

namespace {

void DecodeHam(const uint8_t *indices, uint32_t *pixels, const uint32_t *palette, int32_t width,
               int32_t height, int32_t valueBits) {
    const int32_t valueMask = (1 << valueBits) - 1;
    const int32_t shift = 8 - valueBits;
    for (int32_t y = 0; y < height; y++) {
        uint32_t r = 0, g = 0, b = 0;
        const uint8_t *in = indices + int64_t(y) * width;
        uint32_t *out = pixels + int64_t(y) * width;
        for (int32_t x = 0; x < width; x++) {
            const int32_t value = in[x] & valueMask;
            switch ((in[x] >> valueBits) & 3) {
            case 0: {
                const uint32_t c = palette[value];
                r = (c >> 16) & 0xFF;
                g = (c >> 8) & 0xFF;
                b = c & 0xFF;
                break;
            }
            case 1: b = uint32_t(value) << shift; break;
            case 2: r = uint32_t(value) << shift; break;
            default: g = uint32_t(value) << shift; break;
            }
            out[x] = r << 16 | g << 8 | b;
        }
    }
}

}  // namespace

void DecodeHam6(const uint8_t *indices, uint32_t *pixels, const uint32_t *palette, int32_t width,
                int32_t height) {
    DecodeHam(indices, pixels, palette, width, height, 4);
}

void DecodeHam8(const uint8_t *indices, uint32_t *pixels, const uint32_t *palette, int32_t width,
                int32_t height) {
    DecodeHam(indices, pixels, palette, width, height, 6);
}

void ChunkyToArgb(const uint8_t *indices, uint32_t *pixels, const uint32_t *palette,
                  int32_t width, int32_t height) {
    const int64_t count = int64_t(width) * height;
    for (int64_t i = 0; i < count; i++) pixels[i] = palette[indices[i]];
}
