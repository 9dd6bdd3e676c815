// The section reader of the applet loader.
#include <cstdio>
#include <cstring>

#include "platform/linux/memory.h"
#include "runtime/core/applet.h"
#include "runtime/core/byte_stream.h"
#include "runtime/core/errors.h"

const uint8_t kAppletMagic[4] = {'V', 'L', 'A', 0};
const uint8_t kPackedMagic[4] = {'V', 'L', 'Z', 0};

namespace {

// Bounds of the fixed buffers that the format itself does not carry.
constexpr size_t kLegacyTitleSize = 1024;
// Too large for the stack, so ReadUserConstants allocates a buffer of this size. A text that does
// not fit gives ERR_UNKNOWNSEC.
constexpr size_t kConstantTextSize = 65536;
// ReadAppletSections refuses higher tags before ReadSection sees them, so a new section needs both
// a higher value here and its own case.
constexpr uint8_t kHighestTag = 32;

// What the section readers share during one load. It starts zeroed, so the version is 0.0 until
// section 10 has been read, and sections whose layout depends on the version must come after it.
struct vlReadContext {
    vlByteStream *stream;
    vlAppletRecord *record;
    const char *appletPath;
    // May be NULL, as may each of its functions. The values are then still read and checked, but
    // go nowhere.
    const vlAppletSink *sink;
    int32_t major, minor;
    // Points into the record's preload data and is not owned here.
    vlPreloadEntry *legacyDisplay;  // display 1 of the legacy sections, once made
    char legacyTitle[kLegacyTitleSize];
    int32_t haveLegacyTitle;
    // Where the next node of each list goes (kept so that many sections
    // of one kind append in constant time).
    vlPreloadEntry **preloadTail;
    vlLineMapEntry **lineMapTail;
    vlLinkedFile **linkedTail;
};

// Moves a tail pointer past nodes that were linked behind it meanwhile.
template <typename Node>
Node **AtEnd(Node **tail)
{
    // A section reader calls this before it appends. Writing through a tail that is no longer the
    // end would cut off the nodes behind it. On an empty list the tail is the head pointer itself
    // and comes back unchanged.
    while (*tail != nullptr)
        tail = &(*tail)->next;
    return tail;
}

// A zeroed node linked at the tail (so that an error leaves it to the
// record's owner), the tail moved past it; NULL when memory ran out.
template <typename Node>
Node *AppendNewNode(Node **&tail)
{
    auto *node = static_cast<Node *>(AllocMemory(sizeof(Node), 1));
    if (node == nullptr)
        return nullptr;
    *tail = node;
    // The tail is a reference to the caller's pointer, so the context's own tail moves too and the
    // next section continues from there.
    tail = &node->next;
    return node;
}

// The error of a stream that ran dry, or 0.
inline vlErrorCode StreamError(const vlByteStream *stream)
{
    // Readers take several fields in a row and ask once at the end, so values read before this
    // check may be meaningless and must not decide anything that cannot be undone.
    return stream->failed ? ERR_UNEXPECTEDEOF : 0;
}

bool VersionAtLeast(const vlReadContext &c, int32_t major, int32_t minor)
{
    return c.major > major || (c.major == major && c.minor >= minor);
}

// Separates the two ways a string can fail: text too long for its buffer is beyond the record's
// limits, and any other failure counts as the end of the data.
vlErrorCode ReadString(vlByteStream *stream, char *buffer, size_t size)
{
    switch (StreamReadString(stream, buffer, size)) {
    case STREAM_STRING_OK:
        return 0;
    case STREAM_STRING_TOO_LONG:
        return ERR_UNKNOWNSEC;
    default:
        return ERR_UNEXPECTEDEOF;
    }
}

// A count of records of at least `minimum` bytes each that must fit in
// what remains; more is a damaged section.
vlErrorCode CheckCount(const vlByteStream *stream, uint64_t count, uint64_t minimum)
{
    if (stream->failed)
        return ERR_UNEXPECTEDEOF;
    // Dividing what remains, instead of multiplying the count, cannot overflow. With 100 bytes
    // left and 33 per record, 100 / 33 is 3, so a count of 4 is refused. The check comes before
    // the nodes are allocated, so a damaged count cannot ask for more of them than the data could
    // describe.
    return count > StreamRemaining(stream) / minimum ? ERR_UNEXPECTEDEOF : 0;
}

// n bytes of text (a length-prefixed title) into `buffer`: the text runs up
// to the first zero byte or the n-th byte and must fit with its terminator.
vlErrorCode ReadCountedText(vlByteStream *stream, uint32_t n, char *buffer, size_t size)
{
    // Set first, so that the error returns leave an empty string and not old contents.
    buffer[0] = '\0';
    if (n > StreamRemaining(stream))
        return ERR_UNEXPECTEDEOF;
    size_t length = 0;
    bool ended = false;
    for (uint32_t i = 0; i < n; i++) {
        uint8_t c = StreamReadU8(stream);
        // Bytes behind the first zero are still taken from the stream, because the next field
        // starts after all n bytes.
        if (ended)
            continue;
        if (c == 0) {
            ended = true;
            continue;
        }
        // One place is kept for the terminator. A buffer of 1024 takes 1023 characters, and the
        // 1024th gives the error instead of a shortened title.
        if (length + 1 >= size) {
            buffer[0] = '\0';
            return ERR_UNKNOWNSEC;
        }
        buffer[length++] = static_cast<char>(c);
    }
    buffer[length] = '\0';
    return StreamError(stream);
}

// A title behind its 16-bit length.
vlErrorCode ReadPrefixedText(vlByteStream *stream, char *buffer, size_t size)
{
    uint16_t n = StreamReadU16(stream);
    if (stream->failed)
        return ERR_UNEXPECTEDEOF;
    return ReadCountedText(stream, n, buffer, size);
}

// The gradient of a parameter block: a fixed head whose last byte is the
// stop count, then 8 bytes per stop.
vlErrorCode ReadGradient(vlByteStream *stream, vlGradient *gradient)
{
    // Sized for the largest stop count, so the count from the file must be checked before the
    // second read fills the rest.
    uint8_t bytes[GradientEncodedSize(VL_GRADIENT_MAX_STOPS)];
    const size_t head = GradientEncodedSize(0);
    if (!StreamRead(stream, bytes, head))
        return ERR_UNEXPECTEDEOF;
    int32_t stops = bytes[head - 1];
    if (stops > VL_GRADIENT_MAX_STOPS)
        return ERR_UNKNOWNSEC;
    if (!StreamRead(stream, bytes + head, static_cast<uint64_t>(stops) * 8))
        return ERR_UNEXPECTEDEOF;
    // The head and the stops lie in one piece, as ReadAppletGradient takes a single encoded block.
    // Any error it reports becomes ERR_UNKNOWNSEC.
    return ReadAppletGradient(bytes, GradientEncodedSize(stops), nullptr, gradient) ? ERR_UNKNOWNSEC : 0;
}

// The fill of a background picture or display block after its style (and
// start colour): end colour, angle, texture, then from 5.0 the gradient.
template <typename Block>
vlErrorCode ReadFill(const vlReadContext &c, Block *b)
{
    // The reads follow the file's field order and widths, with the angle in 16 bits and the others
    // in 32. The start colour is not among them: callers set it from a colour they have read
    // earlier.
    vlByteStream *s = c.stream;
    b->gradient.endColour = StreamReadS32(s);
    b->gradient.angle = StreamReadS16(s);
    b->textureBrush = StreamReadS32(s);
    b->textureX = StreamReadS32(s);
    b->textureY = StreamReadS32(s);
    if (s->failed)
        return ERR_UNEXPECTEDEOF;
    // The stream is checked before this point because ReadGradient acts on the stop count it
    // reads. Below 5.0 the section has no gradient bytes, and reading them would take the next
    // field's data.
    if (c.major >= 5)
        return ReadGradient(s, &b->gradient);
    return 0;
}

// The scaled size of a background picture or brush, from 5.3.
template <typename Block>
void ReadScale(const vlReadContext &c, Block *b)
{
    // Twelve bytes from 5.3, none before. Failure is not reported here, so the caller must check
    // the stream afterwards.
    if (VersionAtLeast(c, 5, 3)) {
        b->scaleWidth = StreamReadS32(c.stream);
        b->scaleHeight = StreamReadS32(c.stream);
        b->smoothScale = StreamReadS32(c.stream);
    }
}

// Size, frame count and layout, and position of an anim or sprite.
void ReadFrameLayout(vlByteStream *s, vlPreloadImageBlock *b)
{
    // Six 16-bit fields, 12 bytes in all, with no check of its own. ReadImageBlock tests the
    // stream after the last field.
    b->width = StreamReadS16(s);
    b->height = StreamReadS16(s);
    b->frames = StreamReadS16(s);
    b->framesPerRow = StreamReadS16(s);
    b->x = StreamReadS16(s);
    b->y = StreamReadS16(s);
}

vlErrorCode ReadRegions(vlByteStream *stream, vlPreloadRegion *regions, int32_t *count)
{
    uint32_t n = StreamReadU32(stream);
    if (stream->failed)
        return ERR_UNEXPECTEDEOF;
    // More regions than the array holds is an error either way, and the remaining data decides
    // which. A count of 65 needs 65 * 20 = 1300 bytes: with 1300 left the answer is
    // ERR_UNKNOWNSEC, with 1299 it is ERR_UNEXPECTEDEOF.
    if (n > static_cast<uint32_t>(VL_PRELOAD_MAX_REGIONS))
        return CheckCount(stream, n, 20) ? ERR_UNEXPECTEDEOF : ERR_UNKNOWNSEC;
    for (uint32_t i = 0; i < n; i++) {
        vlPreloadRegion &r = regions[i];
        r.type = StreamReadS32(stream);
        r.x = StreamReadS32(stream);
        r.y = StreamReadS32(stream);
        r.width = StreamReadS32(stream);
        r.height = StreamReadS32(stream);
    }
    // The caller's count is stored only after this check, so it never covers regions that were
    // read from a stream that ran dry.
    if (stream->failed)
        return ERR_UNEXPECTEDEOF;
    *count = static_cast<int32_t>(n);
    return 0;
}

vlErrorCode ReadBGPicBlock(vlReadContext &c, vlPreloadBGPicBlock *b)
{
    vlByteStream *s = c.stream;
    // Before 4.7 the entry has no bytes of its own behind the common fields, and the block keeps
    // the values it was made with.
    if (VersionAtLeast(c, 4, 7)) {
        b->fillStyle = StreamReadU8(s);
        b->fillColour = StreamReadS32(s);
        // One colour in the file serves both as the plain fill and as the gradient's start, so
        // ReadFill can go on with the end colour.
        b->gradient.startColour = b->fillColour;
        if (vlErrorCode e = ReadFill(c, b))
            return e;
        ReadScale(c, b);
    }
    return StreamError(s);
}

// Each version adds fields behind the older ones, so the order of the version tests is the order
// in the file. An anim block has 1 byte in 3.0, 13 from 4.1 and 15 from 5.3. A brush block has 10
// bytes before 5.0, then 11, and 23 from 5.3.
vlErrorCode ReadImageBlock(vlReadContext &c, int32_t type, vlPreloadImageBlock *b)
{
    vlByteStream *s = c.stream;
    if (type == PRELOAD_BRUSH) {
        b->width = StreamReadS16(s);
        b->height = StreamReadS16(s);
        b->x = StreamReadS16(s);
        b->y = StreamReadS16(s);
        b->globalAlpha = StreamReadS16(s);
        if (c.major >= 5)
            b->hardware = StreamReadU8(s);
        ReadScale(c, b);
    } else if (type == PRELOAD_ANIM) {
        if (c.major >= 3)
            b->fromDisk = StreamReadU8(s);
        if (VersionAtLeast(c, 4, 1))
            ReadFrameLayout(s, b);
        if (VersionAtLeast(c, 5, 3)) {
            b->skipLoopFrames = StreamReadU8(s);
            b->deinterlace = StreamReadU8(s);
        }
    } else {  // sprite
        ReadFrameLayout(s, b);
    }
    return StreamError(s);
}

vlErrorCode ReadDisplayBlock(vlReadContext &c, vlPreloadDisplayBlock *b)
{
    vlByteStream *s = c.stream;
    b->bgPicId = StreamReadS32(s);
    b->x = StreamReadS32(s);
    b->y = StreamReadS32(s);
    b->width = StreamReadS32(s);
    b->height = StreamReadS32(s);
    b->colour = StreamReadS32(s);
    // ReadFill does not read a start colour for displays, so the gradient takes it from here.
    b->gradient.startColour = b->colour;
    b->flags = StreamReadU32(s);
    b->flagMask = StreamReadU32(s);
    b->scaleWidth = StreamReadS32(s);
    b->scaleHeight = StreamReadS32(s);
    // Ten 32-bit words have been read by now. The two region tables, first drag and then size,
    // begin with counts, so the stream must be sound before they are read.
    if (s->failed)
        return ERR_UNEXPECTEDEOF;
    if (vlErrorCode e = ReadRegions(s, b->dragRegions, &b->dragRegionCount))
        return e;
    if (vlErrorCode e = ReadRegions(s, b->sizeRegions, &b->sizeRegionCount))
        return e;
    if (vlErrorCode e = ReadPrefixedText(s, b->title, sizeof b->title))
        return e;
    if (VersionAtLeast(c, 4, 7)) {
        b->fillStyle = StreamReadU8(s);
        if (vlErrorCode e = ReadFill(c, b))
            return e;
    }
    if (VersionAtLeast(c, 5, 2)) {
        if (vlErrorCode e = ReadPrefixedText(s, b->pubScreen, sizeof b->pubScreen))
            return e;
    }
    if (VersionAtLeast(c, 5, 3))
        b->orientation = StreamReadU8(s);
    return StreamError(s);
}

// The name of an entry lies elsewhere in the applet; the stream returns to
// where it was.
vlErrorCode ReadEntryName(vlByteStream *s, vlPreloadEntry *entry)
{
    if (entry->nameSize == 0)
        return 0;
    // Added in 64 bits. In 32 bits, offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10 and pass
    // the test. The end is compared with the whole stream, not with what remains, since a name may
    // lie before the current position.
    uint64_t end = static_cast<uint64_t>(entry->nameOffset) + entry->nameSize;
    if (end > s->size)
        return ERR_UNEXPECTEDEOF;
    // One byte more is allocated for the terminator, and the sum must still fit a signed 32-bit
    // size: 0x7FFFFFFE + 1 is the largest.
    if (entry->nameSize > 0x7FFFFFFEu)
        return ERR_MEM;
    // The block is zeroed, so the byte behind the name already ends it.
    char *name = static_cast<char *>(AllocMemory(static_cast<int32_t>(entry->nameSize) + 1, 1));
    if (name == nullptr)
        return ERR_MEM;
    uint64_t back = s->position;
    if (!StreamSeek(s, entry->nameOffset) || !StreamRead(s, name, entry->nameSize) || !StreamSeek(s, back)) {
        // The entry does not own the name until the assignment below, so it must be freed here.
        FreeMemory(name);
        return ERR_UNEXPECTEDEOF;
    }
    entry->name = name;
    return 0;
}

vlErrorCode ReadPreloadEntries(vlReadContext &c)
{
    vlByteStream *s = c.stream;
    uint32_t count = StreamReadU32(s);
    // type, id and seven words: 33 bytes at least.
    if (vlErrorCode e = CheckCount(s, count, 33))
        return e;
    vlPreloadEntry **&tail = c.preloadTail;
    tail = AtEnd(tail);
    for (uint32_t i = 0; i < count; i++) {
        int32_t type = StreamReadU8(s);
        if (s->failed)
            return ERR_UNEXPECTEDEOF;
        // NewPreloadEntry gets the type because the block belongs to it. The casts in the switch
        // rely on that match.
        vlPreloadEntry *entry = NewPreloadEntry(type);
        if (entry == nullptr)
            return ERR_MEM;
        // Linked at once so that an error leaves it to the record's owner.
        *tail = entry;
        tail = &entry->next;
        entry->id = StreamReadS32(s);
        entry->nameOffset = StreamReadU32(s);
        entry->nameSize = StreamReadU32(s);
        entry->dataOffset = StreamReadU32(s);
        entry->dataSize = StreamReadU32(s);
        entry->argumentA = StreamReadS32(s);
        entry->argumentB = StreamReadS32(s);
        entry->sourceLine = StreamReadS32(s);
        if (s->failed)
            return ERR_UNEXPECTEDEOF;
        vlErrorCode e = 0;
        switch (type) {
        case PRELOAD_BGPIC:
            e = ReadBGPicBlock(c, static_cast<vlPreloadBGPicBlock *>(entry->block));
            break;
        case PRELOAD_BRUSH:
        case PRELOAD_ANIM:
        case PRELOAD_SPRITE:
            e = ReadImageBlock(c, type, static_cast<vlPreloadImageBlock *>(entry->block));
            break;
        case PRELOAD_BUTTON: {
            auto *b = static_cast<vlPreloadButtonBlock *>(entry->block);
            b->x = StreamReadS16(s);
            b->y = StreamReadS16(s);
            b->width = StreamReadS16(s);
            b->height = StreamReadS16(s);
            e = StreamError(s);
            break;
        }
        case PRELOAD_DISPLAY:
            e = ReadDisplayBlock(c, static_cast<vlPreloadDisplayBlock *>(entry->block));
            break;
        // Other types have only the common fields, so the next entry starts right here.
        default:
            break;
        }
        if (e)
            return e;
        // Done after the block, when the stream stands at the start of the next entry, which is
        // where ReadEntryName brings it back to. Only the name is loaded; for the data, just the
        // offset and size are kept.
        if ((e = ReadEntryName(s, entry)))
            return e;
        std::snprintf(entry->appletPath, sizeof entry->appletPath, "%s", c.appletPath);
    }
    return 0;
}

vlErrorCode ReadLineMap(vlReadContext &c, bool withChunkName)
{
    vlByteStream *s = c.stream;
    uint32_t count = StreamReadU32(s);
    // Three 32-bit words make 12 bytes, and each string takes at least one more, which gives 13 or
    // 14.
    if (vlErrorCode e = CheckCount(s, count, withChunkName ? 14 : 13))
        return e;
    // References to the context's tail, so that a second line map section continues the same list.
    vlLineMapEntry **&tail = c.lineMapTail;
    tail = AtEnd(tail);
    for (uint32_t i = 0; i < count; i++) {
        vlLineMapEntry *entry = AppendNewNode(tail);
        if (entry == nullptr)
            return ERR_MEM;
        entry->firstLine = StreamReadS32(s);
        entry->lastLine = StreamReadS32(s);
        entry->lineOffset = StreamReadS32(s);
        if (vlErrorCode e = ReadString(s, entry->fileName, sizeof entry->fileName))
            return e;
        if (withChunkName) {
            if (vlErrorCode e = ReadString(s, entry->chunkName, sizeof entry->chunkName))
                return e;
        } else {
            // Section 8 carries no chunk name, so the lines are matched under the applet's own
            // path.
            std::snprintf(entry->chunkName, sizeof entry->chunkName, "%s", c.appletPath);
        }
    }
    return 0;
}

vlErrorCode ReadLinkedFiles(vlReadContext &c)
{
    vlByteStream *s = c.stream;
    uint32_t count = StreamReadU32(s);
    // Read all the same, because the first file's name starts after it.
    StreamReadU32(s);  // not used
    // At least one byte for the name and four for the size.
    if (vlErrorCode e = CheckCount(s, count, 5))
        return e;
    vlLinkedFile **&tail = c.linkedTail;
    tail = AtEnd(tail);
    for (uint32_t i = 0; i < count; i++) {
        vlLinkedFile *file = AppendNewNode(tail);
        if (file == nullptr)
            return ERR_MEM;
        if (vlErrorCode e = ReadString(s, file->name, sizeof file->name))
            return e;
        std::snprintf(file->appletPath, sizeof file->appletPath, "%s", c.appletPath);
        uint32_t size = StreamReadU32(s);
        if (s->failed)
            return ERR_UNEXPECTEDEOF;
        // This size marks a file whose data lies elsewhere in the applet: the real size and the
        // offset follow as two more words. Any other value is the size of data that starts
        // directly behind it.
        if (size == 0xFFFFFFFFu) {
            file->size = StreamReadU32(s);
            file->offset = StreamReadU32(s);
        } else {
            // The data follows here; positions are already relative to the
            // applet's start.
            if (s->position > 0xFFFFFFFFu)
                return ERR_UNKNOWNSEC;
            // Taken after the size word and before the skip. A size word at positions 100 to 103
            // gives offset 104. The record holds 32-bit offsets, hence the limit tested just
            // above.
            file->offset = static_cast<uint32_t>(s->position);
            file->size = size;
            // The contents stay in the applet file. A size that runs past the end makes the stream
            // fail, which the check below reports.
            StreamSkip(s, size);
        }
        if (s->failed)
            return ERR_UNEXPECTEDEOF;
    }
    return 0;
}

vlErrorCode ReadLabels(vlReadContext &c)
{
    vlByteStream *s = c.stream;
    uint32_t count = StreamReadU32(s);
    if (vlErrorCode e = CheckCount(s, count, 5))
        return e;
    // Called after the count has been checked, so a damaged count leaves the old table alone, and
    // called for a count of 0 too, which gives an empty table.
    if (c.sink && c.sink->beginLabels)
        c.sink->beginLabels(c.sink->context);
    char name[1024];
    for (uint32_t i = 0; i < count; i++) {
        uint32_t value = StreamReadU32(s);
        if (vlErrorCode e = ReadString(s, name, sizeof name))
            return e;
        // Labels go out one by one, so those before a damaged one have already reached the sink
        // when the error is returned.
        if (c.sink && c.sink->label)
            c.sink->label(c.sink->context, name, value);
    }
    return 0;
}

vlErrorCode ReadUserConstants(vlReadContext &c)
{
    vlByteStream *s = c.stream;
    char name[1024];
    char *text = nullptr;
    vlErrorCode e = 0;
    // This section has no count: an empty name ends it. Every exit is a break, so that the text
    // buffer is freed in one place.
    for (;;) {
        if ((e = ReadString(s, name, sizeof name)))
            break;
        if (name[0] == '\0')
            break;
        uint8_t kind = StreamReadU8(s);
        if ((e = StreamError(s)))
            break;
        if (kind != 0) {
            // Made for the first text constant and used again for the later ones. The sink gets a
            // pointer into it that holds the text only during the call, so a sink must copy what
            // it keeps.
            if (text == nullptr && (text = static_cast<char *>(AllocMemory(kConstantTextSize, 0))) == nullptr) {
                e = ERR_MEM;
                break;
            }
            if ((e = ReadString(s, text, kConstantTextSize)))
                break;
            if (c.sink && c.sink->constant)
                c.sink->constant(c.sink->context, name, text, 0.0);
        } else {
            double number = StreamReadDouble(s);
            // Checked before the sink is called, so that a number cut off by the end of the data
            // is not stored.
            if ((e = StreamError(s)))
                break;
            if (c.sink && c.sink->constant)
                c.sink->constant(c.sink->context, name, nullptr, number);
        }
    }
    FreeMemory(text);
    return e;
}

// The display block that the legacy sections write into, made on first use.
vlErrorCode LegacyDisplay(vlReadContext &c, vlPreloadDisplayBlock **block)
{
    // The title is handed over only when the entry is made, so section 4 must come before the
    // first section that writes into the display. Section 4 alone makes no display. Later calls
    // return the same entry, so all these sections describe one display.
    if (c.legacyDisplay == nullptr) {
        if (vlErrorCode e = AddDefaultDisplayEntry(c.record, c.haveLegacyTitle ? c.legacyTitle : nullptr,
                                                   &c.legacyDisplay))
            return e;
    }
    *block = static_cast<vlPreloadDisplayBlock *>(c.legacyDisplay->block);
    return 0;
}

vlErrorCode ReadLegacyFlag(vlReadContext &c, uint32_t bit)
{
    // The byte is read and checked first, so a cut-off section does not create a display entry.
    uint8_t on = StreamReadU8(c.stream);
    if (c.stream->failed)
        return ERR_UNEXPECTEDEOF;
    vlPreloadDisplayBlock *b;
    if (vlErrorCode e = LegacyDisplay(c, &b))
        return e;
    // The mask records that the applet states this flag, whatever its value. A byte of 0 therefore
    // adds the bit to flagMask only, which differs from a flag that is not mentioned at all.
    if (on)
        b->flags |= bit;
    b->flagMask |= bit;
    return 0;
}

vlErrorCode ReadBackfill(vlReadContext &c)
{
    vlByteStream *s = c.stream;
    vlBackfillSettings &f = c.record->display.backfill;
    // The type decides how many bytes follow, from none for an unlisted type to 20 for a picture,
    // or 21 from 3.2. It is stored in the record even when the fields behind it turn out to be cut
    // off.
    f.type = StreamReadU8(s);
    switch (f.type) {
    case BACKFILL_COLOR:
        f.startColor = StreamReadS32(s);
        break;
    case BACKFILL_GRADIENT:
        f.startColor = StreamReadS32(s);
        f.endColor = StreamReadS32(s);
        break;
    case BACKFILL_TEXTURE:
        // Texture and picture share this field for their brush.
        f.brushId = StreamReadS32(s);
        break;
    case BACKFILL_PICTURE:
        f.brushId = StreamReadS32(s);
        f.pictureX = StreamReadS32(s);
        f.pictureY = StreamReadS32(s);
        f.startColor = StreamReadS32(s);
        f.endColor = StreamReadS32(s);
        if (VersionAtLeast(c, 3, 2)) {
            f.scalePicture = StreamReadU8(s);
            f.brushFile[0] = '\0';
        }
        break;
    default:
        break;
    }
    return StreamError(s);
}

// One section; *done is set after the code section.
vlErrorCode ReadSection(vlReadContext &c, uint8_t tag, bool *done)
{
    vlByteStream *s = c.stream;
    vlAppletRecord *r = c.record;
    vlPreloadDisplayBlock *b = nullptr;
    switch (tag) {
    case 0: {
        uint32_t n = StreamReadU32(s);  // a negative size is as damaged as a huge one
        StreamSkip(s, n);
        return StreamError(s);
    }
    case 1: {
        uint32_t n = StreamReadU32(s);
        // Tested before the allocation, so the size asked for never exceeds the data at hand.
        if (s->failed || n > StreamRemaining(s))
            return ERR_UNEXPECTEDEOF;
        if (n > 0x7FFFFFFFu)
            return ERR_MEM;
        // Code from an earlier load into the same record would otherwise be lost.
        FreeMemory(r->code);
        r->code = nullptr;
        r->codeSize = 0;
        // An empty code section is valid: the pointer stays NULL, the size stays 0 and loading
        // ends normally.
        if (n > 0) {
            r->code = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(n), 0));
            if (r->code == nullptr)
                return ERR_MEM;
            // On failure the buffer stays with the record for FreeAppletContents, while codeSize
            // is still 0 because it is set only after a full read.
            if (!StreamRead(s, r->code, n))
                return ERR_UNEXPECTEDEOF;
        }
        r->codeSize = static_cast<int32_t>(n);
        *done = true;
        return 0;
    }
    case 2:
        return ReadPreloadEntries(c);
    case 3: {
        // Both values are read into locals first, so that the display is made and changed only
        // when the section is complete. Sections 5, 6 and 28 work the same way.
        int32_t width = StreamReadS16(s);
        int32_t height = StreamReadS16(s);
        if (s->failed)
            return ERR_UNEXPECTEDEOF;
        if (vlErrorCode e = LegacyDisplay(c, &b))
            return e;
        b->width = width;
        b->height = height;
        return 0;
    }
    case 4: {
        if (vlErrorCode e = ReadPrefixedText(s, c.legacyTitle, sizeof c.legacyTitle))
            return e;
        // Only kept in the context; LegacyDisplay uses it when it makes the entry.
        c.haveLegacyTitle = 1;
        return 0;
    }
    case 5: {
        int32_t colour = StreamReadS32(s);
        if (s->failed)
            return ERR_UNEXPECTEDEOF;
        if (vlErrorCode e = LegacyDisplay(c, &b))
            return e;
        b->colour = colour;
        return 0;
    }
    case 6: {
        int32_t x = StreamReadS32(s);
        int32_t y = StreamReadS32(s);
        if (s->failed)
            return ERR_UNEXPECTEDEOF;
        if (vlErrorCode e = LegacyDisplay(c, &b))
            return e;
        b->x = x;
        b->y = y;
        return 0;
    }
    case 7:
        // The tag alone carries the meaning, and no bytes follow it.
        r->desktopFlag = 1;
        return 0;
    case 8:
        return ReadLineMap(c, false);
    case 9:
        return ReadLabels(c);
    case 10: {
        int32_t major = StreamReadU8(s);
        int32_t minor = StreamReadU8(s);
        if (s->failed)
            return ERR_UNEXPECTEDEOF;
        c.major = major;
        c.minor = minor;
        // Only newer applets are refused: 5.4 and 6.0 fail against 5.3, while 5.3 and 4.9 go on.
        // The numbers are stored before the test and steer the layout of the sections that follow.
        if (major > VL_PLAYER_MAJOR || (major == VL_PLAYER_MAJOR && minor > VL_PLAYER_MINOR)) {
            char version[16];
            std::snprintf(version, sizeof version, "%d.%d", major, minor);
            SetErrorArgString(version);
            return ERR_APPLETVERSION;
        }
        return 0;
    }
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: {
        // Tags 11 to 15 map to info[0] to info[4].
        char *text = r->info[tag - 11];
        if (vlErrorCode e = ReadString(s, text, VL_APPLET_INFO_SIZE))
            return e;
        // The cast is needed because a plain char may be signed, and 0xFF would then compare as -1
        // and not match.
        if (tag == 12 && static_cast<uint8_t>(text[0]) == 0xFF)
            text[0] = '$';
        return 0;
    }
    case 16:
        r->display.displayMode = StreamReadU8(s);
        return StreamError(s);
    case 17:
        return ReadBackfill(c);
    case 18:
        return ReadLegacyFlag(c, DISPFLAG_BORDERLESS);
    case 19:
        return ReadLegacyFlag(c, DISPFLAG_FIXED);
    case 20:
        return ReadLegacyFlag(c, DISPFLAG_SIZEABLE);
    case 21:
        r->display.hideTitleBar = StreamReadU8(s);
        return StreamError(s);
    case 22: {
        int32_t width = StreamReadS16(s);
        int32_t height = StreamReadS16(s);
        if (s->failed)
            return ERR_UNEXPECTEDEOF;
        // Stored only when both halves were read, so the record never gets a new width with an old
        // height.
        r->display.screenWidth = width;
        r->display.screenHeight = height;
        return 0;
    }
    case 23:
        r->display.depth = StreamReadU8(s);
        return StreamError(s);
    case 24:
        return ReadLegacyFlag(c, DISPFLAG_HIDEPOINTER);
    case 25:
        return ReadLegacyFlag(c, DISPFLAG_NOMODESWITCH);
    case 26:
        return ReadLinkedFiles(c);
    case 27:
        return ReadLineMap(c, true);
    case 28: {
        uint8_t engine = StreamReadU8(s);
        int32_t scaleWidth = StreamReadS32(s);
        int32_t scaleHeight = StreamReadS32(s);
        uint8_t smooth = StreamReadU8(s);
        if (s->failed)
            return ERR_UNEXPECTEDEOF;
        if (vlErrorCode e = LegacyDisplay(c, &b))
            return e;
        b->flags |= engine == 0 ? DISPFLAG_AUTOSCALE : DISPFLAG_LAYERSCALE;
        // Both scaling bits enter the mask although only one is set, so choosing one engine also
        // states that the other is off.
        b->flagMask |= DISPFLAG_AUTOSCALE | DISPFLAG_LAYERSCALE;
        if (smooth)
            b->flags |= DISPFLAG_SMOOTHSCALE;
        b->flagMask |= DISPFLAG_SMOOTHSCALE;
        b->scaleWidth = scaleWidth;
        b->scaleHeight = scaleHeight;
        return 0;
    }
    case 29:
        // Order matters here: the backfill type of an earlier section 17 is replaced, while a
        // section 17 that follows writes its own again. This reader does not test settingsLocked.
        SetDisplaySettingDefaults(&r->display);
        r->display.backfill.type = BACKFILL_NONE;
        r->settingsLocked = 1;
        return 0;
    case 30:
        return ReadLegacyFlag(c, DISPFLAG_NOHIDE);
    case 31:
        return ReadUserConstants(c);
    case 32:
        // The value is dropped, but its four bytes must be consumed to reach the next tag.
        StreamReadU32(s);
        return StreamError(s);
    // Tags 0 to 32 all have a case, so this is reached only if kHighestTag is raised without
    // adding one.
    default:
        return ERR_UNKNOWNSEC;
    }
}

}  // namespace

vlErrorCode ReadAppletSections(vlByteStream *stream, vlAppletRecord *record, const char *appletPath,
                               const vlAppletSink *sink)
{
    vlReadContext c{};
    c.stream = stream;
    c.record = record;
    // The path is later copied with "%s", which needs a string even when the caller has none.
    c.appletPath = appletPath != nullptr ? appletPath : "";
    c.sink = sink;
    // The tails start at the list heads. If the record already has nodes, AtEnd moves past them
    // before the first append.
    c.preloadTail = &record->preloadList;
    c.lineMapTail = &record->lineMap;
    c.linkedTail = &record->linkedFiles;
    for (;;) {
        uint8_t tag;
        // Data that ends between two sections is an error as well, because only the code section
        // finishes an applet.
        if (!StreamRead(stream, &tag, 1))
            return ERR_UNEXPECTEDEOF;
        if (tag > kHighestTag)
            return ERR_UNKNOWNSEC;
        bool done = false;
        if (vlErrorCode e = ReadSection(c, tag, &done))
            return e;
        if (done)
            return 0;
    }
}

vlErrorCode ReadAppletMemory(const void *data, uint64_t size, vlAppletRecord *record,
                             const char *appletPath, const vlAppletSink *sink)
{
    vlByteStream stream;
    InitMemoryStream(&stream, data, size);
    uint8_t magic[4];
    // More than 4 bytes are required, so that at least one tag can follow the magic. A packed
    // applet is refused here too, since only LoadApplet unpacks.
    if (size <= 4 || !StreamRead(&stream, magic, 4) || std::memcmp(magic, kAppletMagic, 4) != 0) {
        SetErrorArgString(GetFilePart(appletPath != nullptr ? appletPath : ""));
        return ERR_NOAPPLET;
    }
    // The stream now stands at position 4 and still counts from the magic, as the stored offsets
    // do.
    return ReadAppletSections(&stream, record, appletPath, sink);
}
