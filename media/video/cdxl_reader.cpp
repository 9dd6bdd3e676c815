/*
 * Splits a CDXL file into picture and sound packets and decodes them. Opening takes every size
 * from the first header and checks the second frame's size against it; all later reads and seeks
 * use those sizes. The file position and soundPending are shared state: a picture packet leaves
 * the file at the frame's sound, the next call reads that sound and skips the padding, and a seek
 * resets both. A packet is one block holding a head and its data, so decoding needs the reader's
 * sizes but never touches the file.
 */
#include "media/video/cdxl_reader.h"

#include <cstring>

#include "media/formats/ilbm.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"

namespace {

constexpr int32_t kHeaderBytes = 32;
// Offset of the data in each packet block. The head takes 8 + 4 + 4 + 32 + 1024 = 1072 bytes of
// it.
constexpr int32_t kPacketHead = 1080;
constexpr int32_t kMaxColours = 256;

// What a packet carries before its data: the picture (planes, then a
// chunky buffer of width x height bytes) or the sound bytes follow.
struct vlCdxlPacketHead {
    double time;
    int32_t audio;
    // Palette entries stored, at most 256; the entries after them are zero, which is black.
    int32_t colours;
    uint8_t header[kHeaderBytes];
    uint32_t palette[kMaxColours];  // 0x00RRGGBB
};
static_assert(sizeof(vlCdxlPacketHead) <= kPacketHead, "the packet head fits its 1080 bytes");

struct vlCdxlReader {
    vlFileHandle *file;
    int32_t width, height;
    int32_t rowBytes;  // one plane row
    int32_t planes;
    int64_t pictureBytes;
    int32_t soundBytes;
    int32_t paletteBytes;
    int64_t frameSize;
    // Bytes left at the end of a frame after its sound; never negative in an opened reader.
    int64_t padding;
    int32_t ham;
    int32_t frameCount;
    double fps;
    // The frame the next packet belongs to. Setting it to frameCount ends the stream until a seek.
    int32_t currentFrame;
    // Nonzero between a picture packet and its sound packet, while the file stands at the sound
    // bytes.
    int32_t soundPending;
    uint32_t *pixels;  // the last decoded picture, width x height words
};

// The bytes are widened to unsigned before shifting, so Be32 can move a high half of 0x8000 or
// more up by 16 without signed overflow.
inline uint32_t Be16(const uint8_t *p) { return uint32_t(p[0]) << 8 | p[1]; }
inline uint32_t Be32(const uint8_t *p) { return Be16(p) << 16 | Be16(p + 2); }

// A short read counts as failure. A count of zero succeeds without a read, as for a frame that has
// no sound.
bool ReadExact(vlFileHandle *file, void *buffer, int64_t count) {
    return count == 0 || ReadFileData(file, buffer, uint32_t(count)) == uint32_t(count);
}

// Leaves the frame: past its padding, on to the next.
void EndFrame(vlCdxlReader *r) {
    if (r->padding > 0) SeekFile(r->file, r->padding, SEEKMODE_CURRENT);
    r->currentFrame++;
}

}  // namespace

// The assumed data rate doubles at each size limit, so the frame rate jumps there: 13000 bytes
// give about 11.8 frames per second, 13001 about 23.6. The size must not be zero.
double CdxlFramesPerSecond(int64_t frameSize) {
    if (frameSize > 40000) return 614400.0 / double(frameSize);
    if (frameSize <= 13000) return 153600.0 / double(frameSize);
    return 307200.0 / double(frameSize);
}

void *OpenCdxlVideo(const char *path, vlVideoInfo *info) {
    // The block has to start zeroed: pixels, currentFrame and soundPending are not set here, and
    // the failure path frees pixels.
    vlCdxlReader *r = static_cast<vlCdxlReader *>(AllocMemory(int32_t(sizeof(vlCdxlReader)), 1));
    if (r == nullptr) return nullptr;
    r->file = OpenFileHandle(path, FILEMODE_READ);
    uint8_t h[kHeaderBytes];
    uint8_t next[4];
    const int64_t fileSize = r->file != nullptr ? r->file->size : -1;
    bool ok = r->file != nullptr && ReadExact(r->file, h, kHeaderBytes) && h[0] == 1;
    if (ok) {
        r->frameSize = Be32(h + 2);
        r->width = int32_t(Be16(h + 14));
        r->height = int32_t(Be16(h + 16));
        r->planes = h[19];
        r->paletteBytes = int32_t(Be16(h + 20));
        r->soundBytes = int32_t(Be16(h + 22));
        r->ham = (h[1] & 15) == 1;
        // Plane rows are padded to whole 16-bit words: 40 pixels take 3 words, so 6 bytes.
        r->rowBytes = (r->width + 15) / 16 * 2;
        r->pictureBytes = int64_t(r->planes) * r->height * r->rowBytes;
        // What the frame size leaves over. With 32 header, 32 palette, 192 picture and 100 sound
        // bytes, a frame of 13000 has 12644 bytes of padding. A negative result means the parts do
        // not fit, and the file is refused below.
        r->padding = r->frameSize - kHeaderBytes - r->paletteBytes - r->soundBytes - r->pictureBytes;
        // Every frame the size of the first, and that size holding its
        // header, palette, picture and sound.
        ok = fileSize > r->frameSize && r->frameSize > 0 && r->padding >= 0 &&
             r->width > 0 && r->height > 0 && r->planes >= 1 && r->planes <= 8 &&
             SeekFile(r->file, r->frameSize + 2, SEEKMODE_START) >= 0 &&
             ReadExact(r->file, next, 4) && int64_t(Be32(next)) == r->frameSize;
    }
    if (ok) {
        // The division drops an incomplete last frame, so a file of 218 bytes with frames of 76
        // has 2.
        const int64_t frames = fileSize / r->frameSize;
        r->frameCount = frames > INT32_MAX ? INT32_MAX : int32_t(frames);
        r->fps = CdxlFramesPerSecond(r->frameSize);
        // The size check moved the file into the second header, and the first packet must start at
        // frame 0.
        ok = SeekFile(r->file, 0, SEEKMODE_START) >= 0;
    }
    // All failures end here; CloseCdxlVideo copes with a reader whose file was never opened.
    if (!ok) {
        CloseCdxlVideo(r);
        return nullptr;
    }
    info->width = r->width;
    info->height = r->height;
    // Milliseconds, rounded down: 3 frames of 13000 bytes last 253.9 ms and give 253.
    info->duration = int32_t(double(r->frameCount) / r->fps * 1000.0);
    // One byte is one sample, so the rate is bytes per frame times frames per second: 100 bytes in
    // a 13000-byte frame give 1181.
    info->sampleRate = int32_t(double(r->soundBytes) * r->fps);
    info->channels = r->soundBytes > 0 ? 1 : 0;
    info->seekMode = 0;
    info->fps = 0;
    info->pictureKind = 1;
    info->flags = VL_VIDEOINFO_CANSEEK;
    info->frameDuration = 0;
    return r;
}

// Also frees the pixel buffer, so frames filled by DecodeCdxlPicture must not be used afterwards.
void CloseCdxlVideo(void *handle) {
    vlCdxlReader *r = static_cast<vlCdxlReader *>(handle);
    if (r == nullptr) return;
    if (r->file != nullptr) CloseFileHandle(r->file);
    FreeMemory(r->pixels);
    FreeMemory(r);
}

int32_t NextCdxlPacket(void *handle, vlVideoPacket *packet) {
    vlCdxlReader *r = static_cast<vlCdxlReader *>(handle);
    // In seconds. A frame's picture and sound get the same time, because currentFrame moves on
    // only in EndFrame.
    const double time = double(r->currentFrame) / r->fps;
    if (r->soundPending) {
        const int64_t bytes = kPacketHead + int64_t(r->soundBytes);
        uint8_t *block = static_cast<uint8_t *>(AllocMemory(int32_t(bytes), 0));
        // Nothing has been read or changed yet, so a retry yields this same sound packet.
        if (block == nullptr) return VIDEOPACKET_NOMEMORY;
        vlCdxlPacketHead *head = reinterpret_cast<vlCdxlPacketHead *>(block);
        head->time = time;
        head->audio = 1;
        head->colours = 0;
        r->soundPending = 0;
        if (!ReadExact(r->file, block + kPacketHead, r->soundBytes)) {
            FreeMemory(block);
            r->currentFrame = r->frameCount;
            return VIDEOPACKET_END;
        }
        EndFrame(r);
        *packet = {block, 1, int32_t(bytes), 0, time};
        return 0;
    }
    if (r->currentFrame >= r->frameCount) return VIDEOPACKET_END;
    // Room for one index byte per pixel behind the planes, which DecodeCdxlPicture uses as its
    // work area.
    const int64_t chunky = int64_t(r->width) * r->height;
    const int64_t bytes = kPacketHead + r->pictureBytes + chunky;
    if (bytes > INT32_MAX) return VIDEOPACKET_END;
    uint8_t *block = static_cast<uint8_t *>(AllocMemory(int32_t(bytes), 0));
    if (block == nullptr) return VIDEOPACKET_NOMEMORY;
    vlCdxlPacketHead *head = reinterpret_cast<vlCdxlPacketHead *>(block);
    head->time = time;
    head->audio = 0;
    std::memset(head->palette, 0, sizeof head->palette);
    // Each frame is read with the first frame's sizes.
    bool ok = ReadExact(r->file, head->header, kHeaderBytes);
    int32_t colours = 0;
    uint8_t entry[2];
    // Every entry is read, even past the 256 that are kept, because the picture starts after the
    // last one. A palette of 600 bytes has 300 entries, of which 44 are read and dropped.
    for (int32_t i = 0; ok && i < r->paletteBytes / 2; i++) {
        ok = ReadExact(r->file, entry, 2);
        if (ok && colours < kMaxColours) {
            // Each 4-bit part is multiplied by 0x11 to fill 8 bits, so 0xF80 becomes 0xFF8800.
            const uint32_t rgb = Be16(entry);
            head->palette[colours++] =
                (rgb >> 8 & 15) * 0x110000u + (rgb >> 4 & 15) * 0x1100u + (rgb & 15) * 0x11u;
        }
    }
    // An odd palette size leaves one byte that belongs to no entry; it is skipped to reach the
    // picture.
    if (ok && (r->paletteBytes & 1)) ok = SeekFile(r->file, 1, SEEKMODE_CURRENT) >= 0;
    head->colours = colours;
    if (ok) ok = ReadExact(r->file, block + kPacketHead, r->pictureBytes);
    if (!ok) {
        FreeMemory(block);
        r->currentFrame = r->frameCount;
        return VIDEOPACKET_END;
    }
    std::memset(block + kPacketHead + r->pictureBytes, 0, size_t(chunky));
    // With sound the frame stays open, since its padding comes after the sound bytes; without it
    // the frame ends now.
    if (r->soundBytes > 0)
        r->soundPending = 1;
    else
        EndFrame(r);
    *packet = {block, 0, int32_t(bytes), 0, time};
    return 0;
}

void FreeCdxlPacket(void *packet) { FreeMemory(packet); }

int32_t DecodeCdxlPicture(void *handle, void *packet, vlVideoFrame *frame) {
    vlCdxlReader *r = static_cast<vlCdxlReader *>(handle);
    uint8_t *block = static_cast<uint8_t *>(packet);
    const vlCdxlPacketHead *head = reinterpret_cast<const vlCdxlPacketHead *>(block);
    if (head->audio) return 1;
    const int64_t pixels = int64_t(r->width) * r->height;
    // Allocated for the first picture and reused, so each decode overwrites the picture before it.
    if (r->pixels == nullptr) {
        if (pixels * 4 > INT32_MAX) return 1;
        r->pixels = static_cast<uint32_t *>(AllocMemory(int32_t(pixels * 4), 0));
        if (r->pixels == nullptr) return 1;
    }
    const uint8_t *planes = block + kPacketHead;
    // The indices are written into the packet itself, so decoding modifies the block it is given.
    uint8_t *indices = block + kPacketHead + r->pictureBytes;
    PlanarToChunky(planes, r->width, r->height, r->planes, r->rowBytes, indices, r->width);
    if (r->ham && r->planes < 7)
        DecodeHam6(indices, r->pixels, head->palette, r->width, r->height);
    else if (r->ham)
        DecodeHam8(indices, r->pixels, head->palette, r->width, r->height);
    else
        ChunkyToArgb(indices, r->pixels, head->palette, r->width, r->height);
    // Clears the top byte and reverses the word, which on a little-endian machine puts 0, R, G, B
    // in memory: 0x00FF8800 is stored as 00 FF 88 00.
    for (int64_t i = 0; i < pixels; i++) r->pixels[i] = __builtin_bswap32(r->pixels[i] & 0xFFFFFFu);
    frame->planes[0] = r->pixels;
    frame->pitches[0] = r->width * 4;
    frame->timeA = head->time;
    frame->timeB = -1;
    frame->repeat = 0;
    frame->frameNumber = 0;
    return 0;
}

int32_t DecodeCdxlSound(void *handle, void *packet, vlAudioFrame *frame) {
    const vlCdxlReader *r = static_cast<const vlCdxlReader *>(handle);
    const uint8_t *block = static_cast<const uint8_t *>(packet);
    const vlCdxlPacketHead *head = reinterpret_cast<const vlCdxlPacketHead *>(block);
    if (!head->audio) return 1;
    int32_t samples = r->soundBytes;
    // The capacity is in bytes and a sample takes two; produced is counted in bytes as well.
    if (samples > frame->capacity / 2) samples = frame->capacity / 2;
    const int8_t *in = reinterpret_cast<const int8_t *>(block + kPacketHead);
    for (int32_t i = 0; i < samples; i++) frame->buffer[i] = int16_t(in[i] * 256);
    frame->produced = samples * 2;
    frame->consumed = 1;
    return 0;
}

int32_t SeekCdxlVideo(void *handle, int64_t position, int32_t, int32_t) {
    vlCdxlReader *r = static_cast<vlCdxlReader *>(handle);
    double wanted = double(position) / 1000.0 * r->fps;
    // Written as a negation so that it catches a NaN as well as negative positions.
    if (!(wanted > 0)) wanted = 0;
    // The comparison is made in double before the conversion, so a position far past the end is
    // clamped and not converted out of range.
    int64_t frame = wanted >= double(r->frameCount - 1) ? r->frameCount - 1 : int64_t(wanted);
    if (frame < 0) frame = 0;
    // The file will stand at a frame header; with the flag still set, the next call would read
    // that header as sound.
    r->soundPending = 0;
    if (SeekFile(r->file, frame * r->frameSize, SEEKMODE_START) < 0) return -1;
    r->currentFrame = int32_t(frame);
    return 0;
}

int32_t GetCdxlFrames(void *handle) { return static_cast<vlCdxlReader *>(handle)->frameCount; }

const char *GetCdxlFormat(void *) { return "CDXL"; }

namespace {
// Serves both flush slots of the table; the decoders keep no input between packets.
void FlushNothing(void *) {}
}  // namespace

// Filled by position, so the entries must follow the member order of vlVideoSourceOps.
const vlVideoSourceOps gCdxlSourceOps = {
    OpenCdxlVideo,     CloseCdxlVideo, NextCdxlPacket, FreeCdxlPacket,
    DecodeCdxlPicture, DecodeCdxlSound, SeekCdxlVideo,  FlushNothing,
    FlushNothing,      GetCdxlFrames,  GetCdxlFormat};
