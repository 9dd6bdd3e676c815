/*
 * Builds applets as one growing byte buffer and stores them in files. Each section helper writes a
 * tag byte and then its fields through the raw writers, high byte first. Version sets the state
 * that decides which fields later preload blocks carry, and LinkedFiles returns the data offsets
 * that preload entries refer to, so both come before Preload. Preload leaves a gap for each name's
 * offset; Finish appends the names to a copy of the buffer and fills the gaps. The result can then
 * be compressed by PackApplet or placed behind a program by AppendToProgram.
 */
#include "tools/applet/src/applet_writer.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <zlib.h>

#include "runtime/core/applet_link_marker.h"

namespace vlapplet {

namespace {

// Stores a fraction as millionths, rounded to the nearest: 0.5 becomes 500000 and 1.0 becomes
// 1000000. The value must not be negative, as the target type is unsigned.
uint32_t Fraction(double v)
{
    return static_cast<uint32_t>(v * 1000000.0 + 0.5);
}

}  // namespace

// Starts the blocks from their defaults, so a caller sets only the fields it cares about. Brush,
// anim and sprite entries share the image block, so all three start from the brush defaults.
PreloadItem::PreloadItem(int32_t t, int32_t i, std::string n) : type(t), id(i), name(std::move(n))
{
    SetPreloadBlockDefaults(PRELOAD_BGPIC, &bgpic);
    SetPreloadBlockDefaults(PRELOAD_BRUSH, &image);
    SetPreloadBlockDefaults(PRELOAD_BUTTON, &button);
    SetPreloadBlockDefaults(PRELOAD_DISPLAY, &display);
}

AppletWriter::AppletWriter()
{
    bytes_ = {'V', 'L', 'A', 0};
}

void AppletWriter::U8(uint32_t v) { bytes_.push_back(static_cast<uint8_t>(v)); }

// U8 keeps only the low eight bits, so no masks are needed here and negative fields come out in
// two's complement: -45 is written as FF D3.
void AppletWriter::U16(uint32_t v)
{
    U8(v >> 8);
    U8(v);
}

void AppletWriter::U32(uint32_t v)
{
    U16(v >> 16);
    U16(v);
}

void AppletWriter::Double(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    U32(static_cast<uint32_t>(bits >> 32));
    U32(static_cast<uint32_t>(bits));
}

void AppletWriter::Text(const std::string &s)
{
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    U8(0);
}

void AppletWriter::Append(const Bytes &bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

bool AppletWriter::AtLeast(int32_t major, int32_t minor) const
{
    return major_ > major || (major_ == major && minor_ >= minor);
}

void AppletWriter::Version(int32_t major, int32_t minor)
{
    U8(10);
    U8(major);
    U8(minor);
    major_ = major;
    minor_ = minor;
}

void AppletWriter::Info(int32_t index, const std::string &text)
{
    U8(10 + index);
    Text(text);
}

void AppletWriter::Skip(const Bytes &bytes)
{
    U8(0);
    U32(static_cast<uint32_t>(bytes.size()));
    Append(bytes);
}

void AppletWriter::Gradient(const vlGradient &g)
{
    U8(g.type);
    U32(Fraction(g.centreX));
    U32(Fraction(g.centreY));
    U32(Fraction(g.balance));
    U32(Fraction(g.border));
    U8(g.stopCount);
    for (int32_t i = 0; i < g.stopCount && i < VL_GRADIENT_MAX_STOPS; i++) {
        U32(static_cast<uint32_t>(g.stops[i].colour));
        U32(Fraction(g.stops[i].position));
    }
}

// The start colour is not among these fields: it travels as the block's own fill colour or display
// colour, which Block writes before it calls this.
template <typename Item>
void AppletWriter::Fill(const Item &b)
{
    U32(b.gradient.endColour);
    U16(b.gradient.angle);
    U32(b.textureBrush);
    U32(b.textureX);
    U32(b.textureY);
    if (major_ >= 5)
        Gradient(b.gradient);
}

template <typename Item>
void AppletWriter::Scale(const Item &b)
{
    if (AtLeast(5, 3)) {
        U32(b.scaleWidth);
        U32(b.scaleHeight);
        U32(b.smoothScale);
    }
}

void AppletWriter::FrameLayout(const vlPreloadImageBlock &b)
{
    U16(b.width);
    U16(b.height);
    U16(b.frames);
    U16(b.framesPerRow);
    U16(b.x);
    U16(b.y);
}

void AppletWriter::Regions(const vlPreloadRegion *regions, int32_t count)
{
    U32(count);
    for (int32_t i = 0; i < count; i++) {
        const vlPreloadRegion &r = regions[i];
        U32(r.type), U32(r.x), U32(r.y), U32(r.width), U32(r.height);
    }
}

// Text that fills its whole array without a terminating zero is still read within bounds. No zero
// is written, because the length already marks the end.
void AppletWriter::PrefixedText(const char *text, size_t size)
{
    size_t length = strnlen(text, size);
    U16(static_cast<uint32_t>(length));
    bytes_.insert(bytes_.end(), text, text + length);
}

// No length goes before a block, so the fields, widths and version limits here must match what the
// reader expects; one byte more or less shifts everything that follows.
void AppletWriter::Block(const PreloadItem &item)
{
    switch (item.type) {
    case PRELOAD_BGPIC: {
        const vlPreloadBGPicBlock &b = item.bgpic;
        if (AtLeast(4, 7)) {
            U8(b.fillStyle);
            U32(b.fillColour);
            Fill(b);
            Scale(b);
        }
        break;
    }
    case PRELOAD_BRUSH: {
        const vlPreloadImageBlock &b = item.image;
        U16(b.width);
        U16(b.height);
        U16(b.x);
        U16(b.y);
        U16(b.globalAlpha);
        if (major_ >= 5)
            U8(b.hardware);
        Scale(b);
        break;
    }
    case PRELOAD_ANIM: {
        const vlPreloadImageBlock &b = item.image;
        if (major_ >= 3)
            U8(b.fromDisk);
        if (AtLeast(4, 1))
            FrameLayout(b);
        if (AtLeast(5, 3)) {
            U8(b.skipLoopFrames);
            U8(b.deinterlace);
        }
        break;
    }
    case PRELOAD_SPRITE:
        FrameLayout(item.image);
        break;
    case PRELOAD_BUTTON:
        U16(item.button.x);
        U16(item.button.y);
        U16(item.button.width);
        U16(item.button.height);
        break;
    case PRELOAD_DISPLAY: {
        const vlPreloadDisplayBlock &b = item.display;
        U32(b.bgPicId);
        U32(b.x);
        U32(b.y);
        U32(b.width);
        U32(b.height);
        U32(b.colour);
        U32(b.flags);
        U32(b.flagMask);
        U32(b.scaleWidth);
        U32(b.scaleHeight);
        Regions(b.dragRegions, b.dragRegionCount);
        Regions(b.sizeRegions, b.sizeRegionCount);
        PrefixedText(b.title, sizeof b.title);
        if (AtLeast(4, 7)) {
            U8(b.fillStyle);
            Fill(b);
        }
        if (AtLeast(5, 2))
            PrefixedText(b.pubScreen, sizeof b.pubScreen);
        if (AtLeast(5, 3))
            U8(b.orientation);
        break;
    }
    // Other types, such as fonts and plugins, have no block: their entry ends with the source
    // line.
    default:
        break;
    }
}

void AppletWriter::Preload(const std::vector<PreloadItem> &entries)
{
    U8(2);
    U32(static_cast<uint32_t>(entries.size()));
    for (const PreloadItem &e : entries) {
        U8(e.type);
        U32(e.id);
        // Remembers where the gap for the offset starts. For the first entry of a section right
        // after the magic that is 4 + 1 + 4 + 1 + 4 = 14.
        names_.push_back({bytes_.size(), e.name});
        U32(0);  // name offset, patched by Finish
        // The size counts the terminating zero, so "b.png" gives 6, while 0 means that there is no
        // name.
        U32(e.name.empty() ? 0 : static_cast<uint32_t>(e.name.size() + 1));
        U32(e.dataOffset);
        U32(e.dataSize);
        U32(e.argumentA);
        U32(e.argumentB);
        U32(e.sourceLine);
        Block(e);
    }
}

void AppletWriter::LineMap(const std::vector<LineMapItem> &entries, bool withChunkNames)
{
    U8(withChunkNames ? 27 : 8);
    U32(static_cast<uint32_t>(entries.size()));
    for (const LineMapItem &e : entries) {
        U32(e.firstLine);
        U32(e.lastLine);
        U32(e.lineOffset);
        Text(e.fileName);
        if (withChunkNames)
            Text(e.chunkName);
    }
}

void AppletWriter::Labels(const std::vector<std::pair<std::string, uint32_t>> &labels)
{
    U8(9);
    U32(static_cast<uint32_t>(labels.size()));
    for (const auto &l : labels) {
        U32(l.second);
        Text(l.first);
    }
}

void AppletWriter::Constants(const std::vector<ConstantItem> &constants)
{
    // This section has no count, so a constant with an empty name would end it early.
    U8(31);
    for (const ConstantItem &c : constants) {
        Text(c.name);
        U8(c.isText ? 1 : 0);
        if (c.isText)
            Text(c.text);
        else
            Double(c.number);
    }
    U8(0);  // the empty name ends the section
}

std::vector<uint32_t> AppletWriter::LinkedFiles(const std::vector<LinkedItem> &files)
{
    std::vector<uint32_t> offsets;
    U8(26);
    U32(static_cast<uint32_t>(files.size()));
    U32(0);
    for (const LinkedItem &f : files) {
        Text(f.name);
        if (f.external) {
            U32(0xFFFFFFFFu);
            U32(f.externalSize);
            U32(f.externalOffset);
            offsets.push_back(0);
        } else {
            U32(static_cast<uint32_t>(f.data.size()));
            // Taken after the name and size but before the data, so it is the offset of the first
            // data byte.
            offsets.push_back(Position());
            Append(f.data);
        }
    }
    return offsets;
}

void AppletWriter::Code(const Bytes &code)
{
    U8(1);
    U32(static_cast<uint32_t>(code.size()));
    Append(code);
}

Bytes AppletWriter::Finish() const
{
    Bytes out = bytes_;
    // Names go only onto the end, so the recorded indexes stay valid while the vector grows. The
    // member buffer is not changed, so a second call gives the same result.
    for (const NamePatch &p : names_) {
        if (p.name.empty())
            continue;
        uint32_t at = static_cast<uint32_t>(out.size());
        out.insert(out.end(), p.name.begin(), p.name.end());
        out.push_back(0);
        out[p.at] = static_cast<uint8_t>(at >> 24);
        out[p.at + 1] = static_cast<uint8_t>(at >> 16);
        out[p.at + 2] = static_cast<uint8_t>(at >> 8);
        out[p.at + 3] = static_cast<uint8_t>(at);
    }
    return out;
}

Bytes PackApplet(const Bytes &applet)
{
    // compressBound gives the worst case, so the buffer is large enough; compress2 then replaces
    // packedSize with the real length, and the resize cuts off the rest.
    uLongf packedSize = compressBound(static_cast<uLong>(applet.size()));
    Bytes out(8 + packedSize);
    out[0] = 'V', out[1] = 'L', out[2] = 'Z', out[3] = 0;
    uint32_t n = static_cast<uint32_t>(applet.size());
    out[4] = static_cast<uint8_t>(n >> 24), out[5] = static_cast<uint8_t>(n >> 16);
    out[6] = static_cast<uint8_t>(n >> 8), out[7] = static_cast<uint8_t>(n);
    if (compress2(out.data() + 8, &packedSize, applet.data(), static_cast<uLong>(applet.size()), 9) != Z_OK)
        return Bytes();
    out.resize(8 + packedSize);
    return out;
}

bool WriteFile(const std::string &path, const Bytes &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    size_t put = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
    // fclose writes out what is still buffered, so its result counts too. It is evaluated first,
    // so the file is closed even after a short write.
    return std::fclose(f) == 0 && put == bytes.size();
}

bool ReadFile(const std::string &path, Bytes *bytes)
{
    bytes->clear();
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    uint8_t block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, f)) > 0)
        bytes->insert(bytes->end(), block, block + got);
    // fread returns 0 both at the end of the file and on an error, and ferror tells them apart.
    // After an error the bytes read so far remain in the vector.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

std::string AppendToProgram(const std::string &program, const Bytes &applet, const std::string &output)
{
    Bytes image;
    if (!ReadFile(program, &image))
        return "cannot read " + program;
    int64_t at = FindLinkMarker(image.data(), image.size());
    if (at < 0)
        return program + " carries no link marker";
    if (image.size() > 0xFFFFFFFEu)
        return program + " is too large for a link offset";
    uint32_t offset = static_cast<uint32_t>(image.size());
    // The marker is patched before the insert below, since growing the vector may move its storage
    // and leave this pointer dangling.
    uint8_t *p = image.data() + at + VL_LINK_MARKER_OFFSET_AT;
    p[0] = static_cast<uint8_t>(offset >> 24), p[1] = static_cast<uint8_t>(offset >> 16);
    p[2] = static_cast<uint8_t>(offset >> 8), p[3] = static_cast<uint8_t>(offset);
    image.insert(image.end(), applet.begin(), applet.end());
    if (!WriteFile(output, image))
        return "cannot write " + output;
    // A file newly created by fopen has no execute permission, which the copy needs to run as a
    // program.
    chmod(output.c_str(), 0755);
    return "";
}

}  // namespace vlapplet
