// The CDXL source over any bytes: open, every packet decoded, a seek and
// the packets after it.
#include <vector>

#include "media/fuzz/picture_fuzz.h"
#include "media/video/cdxl_reader.h"

namespace {

// The limit bounds the work for an input with many tiny frames. The buffer holds 131072 samples,
// more than the 65535 a 16-bit sound size can announce.
void DrainPackets(void *h, int32_t limit) {
    static int16_t sound[131072];
    vlVideoPacket packet;
    for (int32_t i = 0; i < limit && NextCdxlPacket(h, &packet) == 0; i++) {
        if (packet.audio) {
            vlAudioFrame audio = {sound, int32_t(sizeof sound), 0, 0};
            DecodeCdxlSound(h, packet.packet, &audio);
        } else {
            void *planes[3] = {};
            int32_t pitches[3] = {};
            vlVideoFrame frame = {planes, pitches, 0, 0, 0, 0};
            DecodeCdxlPicture(h, packet.packet, &frame);
        }
        FreeCdxlPacket(packet.packet);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzFile file(data, size);
    if (!file.ok()) return 0;
    vlVideoInfo info = {};
    void *h = OpenCdxlVideo(file.name(), &info);
    if (h == nullptr) return 0;
    // Tested after opening but before any packet, so a huge picture size in the header costs no
    // decoding.
    if (FuzzSizeAllowed(info.width, info.height)) {
        DrainPackets(h, 64);
        // The last input byte picks a position from -100 to 9335 ms, which includes negative ones.
        SeekCdxlVideo(h, size > 0 ? int64_t(data[size - 1]) * 37 - 100 : 0, 0, 0);
        DrainPackets(h, 8);
    }
    CloseCdxlVideo(h);
    return 0;
}
