// Fuzz target over the applet reader and the packed-file unpacker: plain
// applets are read from memory; packed ones ("VLZ\0") are unpacked into a
// private temporary file first and read back through a file stream, as the
// loader does; the dos library's packed files ("VLPK") are unpacked only.
// Unpacking stops at 16 MB so that every run stays quick.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/linux/file_handle.h"
#include "runtime/core/applet.h"
#include "runtime/core/applet_unpack.h"
#include "runtime/core/byte_stream.h"

namespace {

struct Counter {
    uint32_t labels = 0, constants = 0;
};

vlAppletSink CountingSink(Counter *c)
{
    vlAppletSink sink{};
    sink.context = c;
    sink.beginLabels = [](void *) {};
    sink.label = [](void *x, const char *name, uint32_t) { static_cast<Counter *>(x)->labels += name[0] != 0; };
    sink.constant = [](void *x, const char *name, const char *, double) {
        static_cast<Counter *>(x)->constants += name[0] != 0;
    };
    return sink;
}

// Walks what the reader produced so that the sanitizers see every field.
void Touch(const vlAppletRecord &r)
{
    size_t sum = 0;
    for (int32_t i = 0; i < r.codeSize; i++)
        sum += r.code[i];
    for (const vlPreloadEntry *e = r.preloadList; e != nullptr; e = e->next)
        sum += e->name != nullptr ? std::strlen(e->name) : 0;
    for (const vlLineMapEntry *m = r.lineMap; m != nullptr; m = m->next)
        sum += std::strlen(m->fileName) + std::strlen(m->chunkName);
    for (const vlLinkedFile *f = r.linkedFiles; f != nullptr; f = f->next)
        sum += std::strlen(f->name) + f->size;
    for (const auto &info : r.info)
        sum += std::strlen(info);
    if (sum == 1)
        std::fputc(0, stderr);
}

const uint8_t kDosPackedMagic[4] = {'V', 'L', 'P', 'K'};
constexpr uint64_t kFuzzUnpackLimit = 1u << 24;

// The unpacker's files live in a private folder made for this input and
// removed with them, so no run leaves anything behind.
void ReadPacked(const uint8_t magic[4], const uint8_t *data, size_t size)
{
    char folder[] = "/tmp/vl-applet-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return;
    std::string in = std::string(folder) + "/in.vlz", out = std::string(folder) + "/out.vla";
    FILE *f = std::fopen(in.c_str(), "wb");
    if (f == nullptr) {
        rmdir(folder);
        return;
    }
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    uint64_t unpacked = 0;
    if (InflatePackedFile(magic, in.c_str(), out.c_str(), 0, kFuzzUnpackLimit, &unpacked) == 0 &&
        magic == kPackedMagic) {
        vlFileHandle *h = OpenFileHandle(out.c_str(), FILEMODE_READ);
        if (h != nullptr) {
            vlByteStream stream;
            InitFileStream(&stream, h, 0, static_cast<uint64_t>(h->size));
            uint8_t magic[4];
            if (StreamRead(&stream, magic, 4) && std::memcmp(magic, kAppletMagic, 4) == 0) {
                vlAppletRecord record;
                std::memset(&record, 0, sizeof record);
                Counter counter;
                vlAppletSink sink = CountingSink(&counter);
                ReadAppletSections(&stream, &record, out.c_str(), &sink);
                Touch(record);
                FreeAppletContents(&record);
            }
            CloseFileHandle(h);
        }
    }
    unlink(in.c_str());
    unlink(out.c_str());
    rmdir(folder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (const uint8_t *magic : {kPackedMagic, kDosPackedMagic}) {
        if (size >= 4 && std::memcmp(data, magic, 4) == 0) {
            ReadPacked(magic, data, size);
            return 0;
        }
    }
    vlAppletRecord record;
    std::memset(&record, 0, sizeof record);
    Counter counter;
    vlAppletSink sink = CountingSink(&counter);
    ReadAppletMemory(data, size, &record, "/fuzz/applet.vla", &sink);
    Touch(record);
    FreeAppletContents(&record);
    return 0;
}
