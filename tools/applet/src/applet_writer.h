// Test tooling: writes applets section by section, packs them ("VLZ") and
// appends them to a copy of a program through its link marker. Not part of
// the player.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/core/preload.h"

namespace vlapplet {

typedef std::vector<uint8_t> Bytes;

// One preload entry. The block that belongs to the type is written (with
// the fields that the applet's version carries); the others are ignored.
struct PreloadItem {
    PreloadItem(int32_t type, int32_t id, std::string name);
    int32_t type;
    int32_t id;
    std::string name;  // written after the code section; empty: name size 0
    uint32_t dataOffset = 0, dataSize = 0;
    int32_t argumentA = -1, argumentB = 0, sourceLine = 0;
    vlPreloadBGPicBlock bgpic;
    vlPreloadImageBlock image;
    vlPreloadButtonBlock button;
    vlPreloadDisplayBlock display;
};

struct LineMapItem {
    int32_t firstLine, lastLine, lineOffset;
    std::string fileName;
    std::string chunkName;  // written by LineMap(..., true) only
};

struct LinkedItem {
    std::string name;
    Bytes data;               // stored inside the section
    bool external = false;    // else: size and offset of data elsewhere
    uint32_t externalSize = 0, externalOffset = 0;
};

struct ConstantItem {
    std::string name;
    bool isText;
    std::string text;
    double number;
};

class AppletWriter {
public:
    AppletWriter();

    // Raw fields, for sections that the helpers below do not cover.
    void U8(uint32_t v);
    void U16(uint32_t v);
    void U32(uint32_t v);
    void Double(double v);
    void Text(const std::string &s);       // with its terminating zero
    void Append(const Bytes &bytes);

    void Version(int32_t major, int32_t minor);    // section 10
    void Info(int32_t index, const std::string &text);  // sections 11 to 15 (index 1 to 5)
    void Skip(const Bytes &bytes);                 // section 0
    void Preload(const std::vector<PreloadItem> &entries);  // section 2
    void LineMap(const std::vector<LineMapItem> &entries, bool withChunkNames);  // 8 or 27
    void Labels(const std::vector<std::pair<std::string, uint32_t>> &labels);    // 9
    void Constants(const std::vector<ConstantItem> &constants);                  // 31
    // Section 26; returns the offset (from the applet's start) of each
    // item's inline data (0 for external items).
    std::vector<uint32_t> LinkedFiles(const std::vector<LinkedItem> &files);
    void Code(const Bytes &code);                  // section 1, ends the applet

    // The applet: everything written, then the names of the preload
    // entries (their offsets patched in).
    Bytes Finish() const;
    // Where the next byte goes (an offset from the applet's start).
    uint32_t Position() const { return static_cast<uint32_t>(bytes_.size()); }

private:
    bool AtLeast(int32_t major, int32_t minor) const;
    void Gradient(const vlGradient &g);
    void Block(const PreloadItem &item);
    // Pieces that several preload blocks share.
    template <typename Item>
    void Fill(const Item &b);   // end colour, angle, texture; the gradient from 5.0
    template <typename Item>
    void Scale(const Item &b);  // scaled size, from 5.3
    void FrameLayout(const vlPreloadImageBlock &b);
    void Regions(const vlPreloadRegion *regions, int32_t count);
    void PrefixedText(const char *text, size_t size);  // 16-bit length, then the text
    Bytes bytes_;
    int32_t major_ = 0, minor_ = 0;
    struct NamePatch {
        size_t at;
        std::string name;
    };
    std::vector<NamePatch> names_;
};

// "VLZ\0", the unpacked size (big-endian u32), then the zlib stream.
Bytes PackApplet(const Bytes &applet);

// Writes a copy of `program` with `applet` appended, its link marker's
// offset set to where the applet starts; returns "" or an error text.
std::string AppendToProgram(const std::string &program, const Bytes &applet, const std::string &output);

bool WriteFile(const std::string &path, const Bytes &bytes);
bool ReadFile(const std::string &path, Bytes *bytes);

}  // namespace vlapplet
