// The channel volume: the rule on chosen values, the fast kernels against
// the plain one, the bytes that reach an ALSA file device against python3
// computing the rule and within 1 of sox, and what WriteChannelFrames hands
// to snd_pcm_writei.
#include <cerrno>
#include <random>

#include "platform/linux/audio_volume.h"
#include "platform/linux/tests/support/audio_fixture.h"

namespace {

using namespace audio_test;

// Runs one buffer through the plain or the dispatched scaler and returns the result. The output
// starts as 0xEE, so bytes a kernel leaves unwritten show up in the comparison. The frame count is
// the size divided by the frame size, so inputs must hold whole frames: 4 bytes of stereo S16 are
// 1 frame, and the scaler must report 4 bytes back.
std::vector<uint8_t> Scaled(const std::vector<uint8_t> &in, int32_t code, int32_t flags, int32_t volume,
                            bool reference) {
    std::vector<uint8_t> out(in.size(), 0xEE);
    int64_t frames = static_cast<int64_t>(in.size()) / GetPcmFrameSize(code);
    int64_t bytes = reference ? ScalePcmFramesReference(in.data(), out.data(), frames, volume, code, flags)
                              : ScalePcmFrames(in.data(), out.data(), frames, volume, code, flags);
    EXPECT_EQ(bytes, frames * GetPcmFrameSize(code));
    return out;
}

// The expected bytes pin truncation toward zero around the centre of each layout. U8 200 at 32 is
// 72 above 128, half is 36, giving 164; 127 and 129 are one step off and both become 128. S8 0xFD
// is -3 and becomes -1 (0xFF), where an arithmetic shift would give -2.
TEST(Volume, TheRuleOnChosenValues) {
    struct Case {
        const char *what;
        int32_t code, flags, volume;
        std::vector<uint8_t> in, out;
    } cases[] = {
        {"U8 200 at 32", PCM_MONO_U8, 0, 32, {200, 128, 0, 255, 127, 129}, {164, 128, 64, 191, 128, 128}},
        {"U8 stereo at 16", PCM_STEREO_U8, 0, 16, {0, 255}, {96, 159}},
        {"U8 at 0 is silence", PCM_MONO_U8, 0, 0, {0, 255, 77}, {128, 128, 128}},
        {"S8 at 32", PCM_MONO_S8, 0, 32, {0x80, 0x7F, 0xFF, 0x01, 0xFD}, {0xC0, 0x3F, 0x00, 0x00, 0xFF}},
        {"S16LE at 32", PCM_MONO_S16, 0, 32, {0x00, 0x80, 0xFF, 0x7F, 0xFF, 0xFF, 0xFD, 0xFF},
         {0x00, 0xC0, 0xFF, 0x3F, 0x00, 0x00, 0xFF, 0xFF}},
        {"S16BE at 32 keeps its byte order", PCM_STEREO_S16, PCM_FLAG_BIGENDIAN, 32, {0x80, 0x00, 0x12, 0x34},
         {0xC0, 0x00, 0x09, 0x1A}},
        {"S16 at 64 is unchanged", PCM_MONO_S16, 0, 64, {0x01, 0x80, 0x34, 0x12}, {0x01, 0x80, 0x34, 0x12}},
        {"volume above 64 is 64", PCM_MONO_S8, 0, 1000, {0x80, 0x7F}, {0x80, 0x7F}},
        {"negative volume is 0", PCM_MONO_U8, 0, -3, {0, 255}, {128, 128}},
    };
    // Both scalers are held to the written-out bytes, so an error they share is caught too;
    // comparing them with each other would miss it.
    for (const Case &c : cases) {
        EXPECT_EQ(Scaled(c.in, c.code, c.flags, c.volume, true), c.out) << c.what;
        EXPECT_EQ(Scaled(c.in, c.code, c.flags, c.volume, false), c.out) << c.what;
    }
    // Layout code 6 does not exist: the scaler reports 0 bytes and leaves the buffer as it was,
    // even though input and output are the same memory.
    std::vector<uint8_t> in = {1, 2, 3};
    EXPECT_EQ(ScalePcmFrames(in.data(), in.data(), 3, 32, 6, 0), 0);
    EXPECT_EQ(in, (std::vector<uint8_t>{1, 2, 3}));
}

// Seeded random rows of every layout, odd lengths and offsets included,
// so that the vector bodies and their narrower tails all run; every form
// this processor has against the plain one.
TEST(Volume, FastKernelsGiveThePlainKernelsBytes) {
    int forms = 0;
    for (int32_t kernel : {VOLUME_SSE2, VOLUME_AVX2, VOLUME_AVX512}) {
        std::vector<uint8_t> probe(4), sink(4);
        // A negative result means this form cannot run here, so it is skipped. Code 5 is stereo
        // S16, whose single frame just fills the 4-byte probe.
        if (ScalePcmFramesWith(kernel, probe.data(), sink.data(), 1, 32, 5, 0) < 0) continue;
        forms++;
        for (uint32_t seed = 1; seed <= 300; seed++) {
            std::mt19937 rng(seed);
            int32_t code = static_cast<int32_t>(rng() % 6);
            int32_t flags = static_cast<int32_t>(rng() % 4);
            // Volumes run from 0 to 65, so silence, full volume and one value above the cap all
            // occur; frame counts start at 0, so empty rows do too.
            int32_t volume = static_cast<int32_t>(rng() % 66);
            size_t frames = rng() % 400;
            size_t offset = rng() % 3;
            std::vector<uint8_t> buffer(offset + frames * GetPcmFrameSize(code));
            for (uint8_t &b : buffer) b = static_cast<uint8_t>(rng());
            std::vector<uint8_t> in(buffer.begin() + static_cast<long>(offset), buffer.end());
            std::vector<uint8_t> fast(in.size()), plain(in.size());
            ScalePcmFramesWith(kernel, in.data(), fast.data(), static_cast<int64_t>(frames), volume, code, flags);
            ScalePcmFramesReference(in.data(), plain.data(), static_cast<int64_t>(frames), volume, code, flags);
            ASSERT_EQ(fast, plain) << "kernel " << kernel << " seed " << seed << " code " << code << " flags "
                                   << flags << " volume " << volume;
            // In place, as the scratch buffer never is but callers may.
            ScalePcmFramesWith(kernel, in.data(), in.data(), static_cast<int64_t>(frames), volume, code, flags);
            // The in-place run comes last because it overwrites the input both earlier runs read.
            ASSERT_EQ(in, plain) << "in place, kernel " << kernel << " seed " << seed;
        }
    }
    // Without this the test would pass on a processor where every form was skipped.
    EXPECT_GE(forms, 1);
    // An unknown kernel number must be refused before the buffers are touched, since both are null
    // here.
    EXPECT_EQ(ScalePcmFramesWith(99, nullptr, nullptr, 1, 32, 0, 0), -1);
}

// What WriteChannelFrames hands to the device.
std::vector<size_t> gWrites;
// Kept only to compare addresses, which tells whether the caller's frames or the scratch buffer
// went to the device.
const uint8_t *gLastBuffer = nullptr;
// Takes the place of snd_pcm_writei and accepts every frame offered, so a short count seen by the
// test comes from WriteChannelFrames itself. It ignores the handle, which lets the test pass null.
snd_pcm_sframes_t RecordWrite(snd_pcm_t *, const void *buffer, snd_pcm_uframes_t frames) {
    gWrites.push_back(frames);
    gLastBuffer = static_cast<const uint8_t *>(buffer);
    return static_cast<snd_pcm_sframes_t>(frames);
}

// The ALSA table is global, so it is saved and put back at the end. The checks are EXPECT and not
// ASSERT: an early return would leave RecordWrite in place for later tests.
TEST(Volume, WriteChannelFramesCapsScaledWritesAndRefusesUnknownLayouts) {
    vlAlsaBindings saved = gAlsa;
    gAlsa.snd_pcm_writei = RecordWrite;
    std::vector<uint8_t> frames(200000 * 4, 0x40);
    std::vector<uint8_t> scratch(VL_VOLUME_SCRATCH_BYTES);
    gWrites.clear();
    EXPECT_EQ(WriteChannelFrames(nullptr, frames.data(), 200000, 64, PCM_STEREO_S16, 0, scratch.data()), 200000);
    EXPECT_EQ(gLastBuffer, frames.data());  // full volume: the frames themselves
    // Scaled frames have to pass through the scratch buffer, so one call takes at most
    // VL_VOLUME_MAX_FRAMES of the 200000 and the return value tells the caller how far it got.
    EXPECT_EQ(WriteChannelFrames(nullptr, frames.data(), 200000, 32, PCM_STEREO_S16, 0, scratch.data()),
              VL_VOLUME_MAX_FRAMES);
    EXPECT_EQ(gLastBuffer, scratch.data());
    // Each sample is 0x4040, and half of it is 0x2020. Finding 0x20 in the last byte shows that
    // the capped write fills the scratch buffer to its end.
    EXPECT_EQ(scratch[VL_VOLUME_SCRATCH_BYTES - 1], 0x20);
    EXPECT_EQ(WriteChannelFrames(nullptr, frames.data(), 10, 0, PCM_MONO_U8, 0, scratch.data()), 10);
    EXPECT_EQ(scratch[0], 128);
    // The three calls that follow must not reach the device, so the number of recorded writes has
    // to stay at this value.
    size_t calls = gWrites.size();
    EXPECT_EQ(WriteChannelFrames(nullptr, frames.data(), 0, 32, PCM_MONO_U8, 0, scratch.data()), 0);
    EXPECT_EQ(WriteChannelFrames(nullptr, frames.data(), 10, 32, 6, 0, scratch.data()), -EINVAL);
    // Full volume needs no scaling, yet an unknown layout is still refused there.
    EXPECT_EQ(WriteChannelFrames(nullptr, frames.data(), 10, 64, -1, 0, scratch.data()), -EINVAL);
    EXPECT_EQ(gWrites.size(), calls);
    gAlsa = saved;
}

// The bytes a file device receives, against python3 computing the rule and
// sox's "vol 0.5" (which rounds where the rule truncates: within 1).
const char *const kRule =
    "import struct, sys\n"
    "args = sys.argv[1:]\n"
    "for k in range(0, len(args), 5):\n"
    "    code, flags, vol = map(int, args[k:k + 3])\n"
    "    data = open(args[k + 3], 'rb').read()\n"
    "    t = lambda x: int(x * vol / 64)\n"
    "    if code <= 1: out = bytes(128 + t(b - 128) for b in data)\n"
    "    elif code <= 3: out = bytes(t(b - 256 if b > 127 else b) & 255 for b in data)\n"
    "    else:\n"
    "        f = '>h' if flags & 1 else '<h'\n"
    "        out = b''.join(struct.pack(f, t(struct.unpack_from(f, data, i)[0])) for i in range(0, len(data), 2))\n"
    "    open(args[k + 4], 'wb').write(out)\n";

struct DeviceCase {
    int32_t code, flags, volume;
};

// The raw format options for sox. Odd codes are stereo, codes from PCM_MONO_S8 up are signed, and
// byte order matters only for 16-bit samples.
std::vector<std::string> SoxFormat(const DeviceCase &c) {
    bool wide = c.code >= PCM_MONO_S16;
    std::vector<std::string> f = {"-t", "raw", "-r", "8000", "-e", c.code >= PCM_MONO_S8 ? "signed-integer" : "unsigned-integer",
                                  "-b", wide ? "16" : "8", "-c", c.code % 2 ? "2" : "1"};
    if (wide) f.push_back(c.flags & PCM_FLAG_BIGENDIAN ? "-B" : "-L");
    return f;
}

// Values of a layout as signed numbers (unsigned bytes centred).
std::vector<int32_t> Values(const std::vector<uint8_t> &bytes, const DeviceCase &c) {
    std::vector<int32_t> v;
    if (c.code >= PCM_MONO_S16) {
        // The cast to int16_t restores the sign: big-endian bytes 0x80 0x00 join to 0x8000 and
        // become -32768.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            v.push_back(static_cast<int16_t>(c.flags & PCM_FLAG_BIGENDIAN ? bytes[i] << 8 | bytes[i + 1]
                                                                          : bytes[i + 1] << 8 | bytes[i]));
    } else {
        for (uint8_t b : bytes) v.push_back(c.code >= PCM_MONO_S8 ? static_cast<int8_t>(b) : b - 128);
    }
    return v;
}

using VolumeOnDevice = AudioTest;

// Plays each case through the real output thread into a file, then checks the file against both
// outside programs. The case at volume 13 is checked by the python3 rule alone, as sox runs with a
// fixed factor of 0.5.
TEST_F(VolumeOnDevice, WrittenBytesFollowTheRuleAndStayWithinOneOfSox) {
    strcpy(gAudioDeviceName, "vltest");
    gOnSampleEndHandler.store(1);
    ASSERT_EQ(StartAudioThread(), 0);
    const DeviceCase cases[] = {
        {PCM_MONO_U8, 0, 32},    {PCM_STEREO_U8, 0, 32}, {PCM_MONO_S8, 0, 32},   {PCM_STEREO_S8, 0, 32},
        {PCM_MONO_S16, 0, 32},   {PCM_STEREO_S16, 0, 32}, {PCM_MONO_S16, PCM_FLAG_BIGENDIAN, 32},
        {PCM_STEREO_S16, PCM_FLAG_BIGENDIAN, 32},          {PCM_MONO_U8, 0, 64},   {PCM_STEREO_S16, 0, 64},
        {PCM_MONO_S16, PCM_FLAG_BIGENDIAN, 64},             {PCM_MONO_S8, 0, 13},
    };
    // Every case is played first; python3 then computes all of them at once.
    std::vector<std::vector<uint8_t>> inputs, written;
    std::vector<std::string> python = {"python3", "-c", kRule};
    int n = 0;
    for (const DeviceCase &c : cases) {
        std::mt19937 rng(static_cast<uint32_t>(100 + n));
        std::vector<uint8_t> in(1600 * GetPcmFrameSize(c.code));
        for (uint8_t &b : in) b = static_cast<uint8_t>(rng());
        in[0] = 200;  // U8: 164 at volume 32
        vlSampleData sample = MakeSample(in, c.code, c.flags, 8000);
        ASSERT_EQ(PlaySample(0, &sample, 1, c.volume), 0);
        // The wait is for the total number of end events, so case 3 waits for the third. The
        // increment also numbers the files from in1, which the checking loop matches with i + 1.
        ASSERT_TRUE(EventRecorder::Get().WaitFor(MEDIA_SAMPLE_END, ++n, 3000));
        // The end is heard when the mixer has taken the last frame; the file
        // device may write its last period a moment later.
        std::vector<uint8_t> bytes = ReadFile(Out("vltest.raw"));
        // Every case ends up in the same vltest.raw, so its bytes must be collected before the
        // next case plays. After 3 seconds the loop gives up and the comparison below reports what
        // is missing.
        for (const Clock::time_point until = Clock::now() + std::chrono::seconds(3);
             bytes.size() < in.size() && Clock::now() < until; bytes = ReadFile(Out("vltest.raw")))
            usleep(2000);
        written.push_back(bytes);
        std::string name = Out("in" + std::to_string(n));
        WriteFile(name + ".raw", in);
        // Five arguments for each case, in the order the script reads them in steps of five.
        python.insert(python.end(), {std::to_string(c.code), std::to_string(c.flags), std::to_string(c.volume),
                                     name + ".raw", name + ".rule"});
        inputs.push_back(in);
    }
    ASSERT_EQ(RunProgram(python), 0);
    for (size_t i = 0; i < std::size(cases); i++) {
        const DeviceCase &c = cases[i];
        std::string what = "code " + std::to_string(c.code) + " flags " + std::to_string(c.flags) + " volume " +
                           std::to_string(c.volume);
        std::string name = Out("in" + std::to_string(i + 1));
        EXPECT_EQ(written[i], ReadFile(name + ".rule")) << what;
        if (c.code == PCM_MONO_U8 && c.volume == 32) {
            EXPECT_EQ(written[i][0], 164);
        }
        if (c.volume == 64) {
            EXPECT_EQ(written[i], inputs[i]) << what;
        }
        if (c.volume != 32) continue;
        // -D turns off dithering, whose added noise could push a sample more than 1 away.
        std::vector<std::string> sox = {"sox", "-D"};
        for (const std::string &a : SoxFormat(c)) sox.push_back(a);
        sox.push_back(name + ".raw");
        // The same format is given again for the output, so sox changes the volume and nothing
        // else.
        for (const std::string &a : SoxFormat(c)) sox.push_back(a);
        sox.insert(sox.end(), {Out("sox.raw"), "vol", "0.5"});
        ASSERT_EQ(RunProgram(sox), 0) << what;
        std::vector<int32_t> ours = Values(written[i], c), theirs = Values(ReadFile(Out("sox.raw")), c);
        ASSERT_EQ(ours.size(), theirs.size()) << what;
        for (size_t k = 0; k < ours.size(); k++) ASSERT_LE(std::abs(ours[k] - theirs[k]), 1) << what << " at " << k;
    }
}

}  // namespace
