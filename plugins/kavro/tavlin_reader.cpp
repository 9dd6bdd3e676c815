/*
 * Parses a skeleton stream into a Tavlin record and a separate texture file list. ReadTavlinFile
 * empties the main arrays, checks the header and hands each known chunk body to the function for
 * its id; all of them draw on one Reader, which tracks the position and the end of the chunk.
 * Stored array counts pass through SizeArray, which weighs them against the bytes left. After the
 * last chunk SetCounts copies the array lengths into the record and CheckTavlinRecord judges the
 * values. The two free functions also release what a failed read left behind.
 */
#include "plugins/kavro/tavlin_reader.h"

#include <cstring>

#include "plugins/kavro/kavro_host.h"
#include "plugins/kavro/sv_array.h"

namespace {

// A buffered, position-tracking view of the stream. Bytes asked for past
// the end of the data read as 0.
struct Reader {
    TavlinStream *stream;
    int64_t position;  // of the next byte
    int64_t fileSize;  // INT64_MAX when the stream cannot tell
    int64_t chunkEnd;  // end of the chunk being read
    // The unread bytes are [bufferStart, bufferEnd) of buffer; the stream itself stands that many
    // bytes beyond position.
    int32_t bufferStart, bufferEnd;
    uint8_t buffer[4096];
};

// Bytes delivered into out (at most count).
int64_t ReadBytes(Reader *r, void *out, int64_t count)
{
    uint8_t *dst = static_cast<uint8_t *>(out);
    int64_t done = 0;
    while (done < count) {
        if (r->bufferStart == r->bufferEnd) {
            // With the buffer empty, a request of 4096 bytes or more goes straight into the
            // caller's memory, a smaller one refills the buffer. Asking for 5000 bytes with 100
            // buffered copies those 100, then reads 4900 directly.
            if (count - done >= int64_t(sizeof r->buffer)) {
                const int64_t got = r->stream->read(r->stream->handle, count - done, dst + done);
                if (got <= 0)
                    break;
                done += got;
                r->position += got;
                continue;
            }
            const int64_t got = r->stream->read(r->stream->handle, int64_t(sizeof r->buffer), r->buffer);
            if (got <= 0)
                break;
            r->bufferStart = 0;
            r->bufferEnd = int32_t(got);
        }
        int64_t n = r->bufferEnd - r->bufferStart;
        if (n > count - done)
            n = count - done;
        memcpy(dst + done, r->buffer + r->bufferStart, size_t(n));
        r->bufferStart += int32_t(n);
        done += n;
        r->position += n;
    }
    return done;
}

// Moves forward by count bytes (also past the end of the data).
void Skip(Reader *r, int64_t count)
{
    const int64_t buffered = r->bufferEnd - r->bufferStart;
    if (count <= buffered) {
        r->bufferStart += int32_t(count);
        r->position += count;
        return;
    }
    // The stream is ahead of position by the buffered bytes, so the buffer is dropped and the seek
    // counts from the start of the data.
    r->bufferStart = r->bufferEnd = 0;
    r->position = count > INT64_MAX - r->position ? INT64_MAX : r->position + count;
    r->stream->seek(r->stream->handle, 0, r->position);
}

uint8_t ReadU8(Reader *r)
{
    uint8_t b = 0;
    ReadBytes(r, &b, 1);
    return b;
}

uint16_t ReadU16(Reader *r)
{
    // The low byte needs its own statement because the operands of | may be evaluated in either
    // order. Bytes 34 12 in hexadecimal give 0x1234.
    const uint16_t low = ReadU8(r);
    return uint16_t(low | uint16_t(ReadU8(r)) << 8);
}

uint32_t ReadU32(Reader *r)
{
    const uint32_t low = ReadU16(r);
    return low | uint32_t(ReadU16(r)) << 16;
}

int32_t ReadI32(Reader *r)
{
    return int32_t(ReadU32(r));
}

float ReadF32(Reader *r)
{
    const uint32_t bits = ReadU32(r);
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

// A stored name: u32 length n counting its terminating zero, then n bytes.
// Good when 0 < n <= size and byte n - 1 is 0.
int ReadName(Reader *r, char *buffer, uint32_t size)
{
    const uint32_t n = ReadU32(r);
    if (n == 0 || n > size)
        return 0;
    // Clearing first makes a name cut off by the end of the data end in zeros and pass the test
    // below. Such a file is still refused, as nothing is left to read V2_END from.
    memset(buffer, 0, n);
    ReadBytes(r, buffer, n);
    return buffer[n - 1] == 0;
}

// Whether count elements of at least `each` stored bytes fit in what is
// left of the chunk and the file.
bool Fits(const Reader *r, uint64_t count, uint64_t each)
{
    const int64_t end = r->chunkEnd < r->fileSize ? r->chunkEnd : r->fileSize;
    const uint64_t left = end > r->position ? uint64_t(end - r->position) : 0;
    // Divides rather than multiplies, so a huge count cannot wrap around: with 100 bytes left and
    // 9 each, 11 elements fit and 12 do not.
    return count == 0 || (each != 0 && count <= left / each);
}

// Resizes an array to a stored count after checking that the data can hold
// it; logs the array's line on failure.
template <typename T>
int SizeArray(Reader *r, T *&array, uint64_t count, uint64_t each, const char *failLine)
{
    // Fits comes first, so a count the data cannot back never reaches the allocator. each is the
    // smallest stored size, not the size in memory.
    if (!Fits(r, count, each) || !SV_RESIZE(array, int64_t(count))) {
        KavroLog("%s", failLine);
        return 0;
    }
    return 1;
}

// Releases the pins of keyframes [from, to) and zeroes those slots; the keyframe array itself
// stays, so this serves both shrinking and full release.
void FreeKeyframePins(TavlinKeyframe *keyframes, int32_t from, int32_t to)
{
    for (int32_t k = from; k < to; k++) {
        SV_FREE(keyframes[k].pins);
        memset(&keyframes[k], 0, sizeof keyframes[k]);
    }
}

void FreeAnimArrays(TavlinAnim *anims, int32_t from, int32_t to)
{
    for (int32_t a = from; a < to; a++) {
        FreeKeyframePins(anims[a].keyframes, 0, SvCount(anims[a].keyframes));
        SV_FREE(anims[a].keyframes);
        memset(&anims[a], 0, sizeof anims[a]);
    }
}

bool BadVersion(uint8_t version, uint8_t highest, const char *line)
{
    if (version >= 1 && version <= highest)
        return false;
    KavroLog(line, int(version));
    return true;
}

int ReadTexturesChunk(Reader *r, Tavlin *t, TavlinTextureList *list)
{
    KavroLog("Processing V2_TEXTURES\r\n");
    const uint8_t version = ReadU8(r);
    if (BadVersion(version, 2, "Bad TEXTURES_VER: %d\r\n"))
        return 0;
    const uint32_t files = ReadU32(r);
    // The smallest entry is a 4-byte length and a lone terminating zero, 5 bytes, plus a 4-byte
    // colorKey from version 2.
    if (!SizeArray(r, list->files, files, version >= 2 ? 9 : 5, "Failed SV_RESIZE on pTex->files\r\n"))
        return 0;
    for (uint32_t i = 0; i < files; i++) {
        TavlinTextureFile &f = list->files[i];
        memset(&f, 0, sizeof f);
        if (!ReadName(r, f.name, sizeof f.name)) {
            KavroLog("Error reading texture filename\r\n");
            return 0;
        }
        f.index = i;
        f.colorKey = version >= 2 ? ReadU32(r) : 0;
    }
    const uint32_t textures = ReadU32(r);
    if (!SizeArray(r, t->textures, textures, 20, "Failed SV_RESIZE on pTavlin->textures\r\n"))
        return 0;
    for (uint32_t i = 0; i < textures; i++) {
        TavlinTexture &x = t->textures[i];
        x.file = ReadU32(r);
        x.image = nullptr;
        x.x = ReadI32(r);
        x.y = ReadI32(r);
        x.w = ReadI32(r);
        x.h = ReadI32(r);
    }
    return 1;
}

int ReadAnimsChunk(Reader *r, Tavlin *t, uint32_t headerPins)
{
    KavroLog("Processing V2_ANIMS\r\n");
    const uint8_t version = ReadU8(r);
    if (BadVersion(version, 4, "Bad ANIMS_VER: %d\r\n"))
        return 0;
    const uint32_t anims = ReadU32(r);
    // Name length and terminator 5, speed 4, keyframe count 4 and, from version 4, pin count 4: at
    // least 13 or 17 bytes.
    const uint64_t animBytes = 5 + 4 + 4 + (version >= 4 ? 4 : 0);
    // Animations dropped by a repeated chunk release their keyframes.
    const int32_t oldAnims = SvCount(t->anims);
    // Repeats the Fits test of SizeArray so that nothing is freed for a count that will be
    // refused. Freeing has to come before the resize, while the dropped slots can still be
    // reached.
    if (Fits(r, anims, animBytes) && int64_t(anims) < oldAnims)
        FreeAnimArrays(t->anims, int32_t(anims), oldAnims);
    if (!SizeArray(r, t->anims, anims, animBytes, "Failed SV_RESIZE on pTavlin->anims\r\n"))
        return 0;
    // A keyframe is at least its duration and, from version 2, two event words; its pins are
    // checked separately. A pin is six 4-byte words, eight from version 3.
    const uint64_t keyBytes = version >= 2 ? 12 : 4;
    const uint64_t pinBytes = version >= 3 ? 32 : 24;
    for (uint32_t i = 0; i < anims; i++) {
        TavlinAnim &a = t->anims[i];
        // ReadName clears just the bytes it fills, so a reused slot would otherwise keep the tail
        // of a longer old name.
        memset(a.name, 0, sizeof a.name);
        if (!ReadName(r, a.name, sizeof a.name)) {
            KavroLog("Error reading animation name\r\n");
            return 0;
        }
        a.speed = ReadF32(r);
        const uint32_t keys = ReadU32(r);
        // Before version 4 all animations share the header's pin count; from then on each stores
        // one for all its keyframes.
        const uint32_t pins = version >= 4 ? ReadU32(r) : headerPins;
        // Looks at the slot's previous array, so slots added by the resize must already be zeroed.
        const int32_t oldKeys = SvCount(a.keyframes);
        if (Fits(r, keys, keyBytes) && int64_t(keys) < oldKeys)
            FreeKeyframePins(a.keyframes, int32_t(keys), oldKeys);
        if (!SizeArray(r, a.keyframes, keys, keyBytes, "Failed SV_RESIZE on pTavlin->anims[i].keyframes\r\n"))
            return 0;
        for (uint32_t j = 0; j < keys; j++) {
            TavlinKeyframe &k = a.keyframes[j];
            k.duration = ReadU32(r);
            if (version >= 2) {
                k.firstEvent = ReadI32(r);
                k.eventCount = ReadU32(r);
            } else {
                k.firstEvent = -1;
                k.eventCount = 0;
            }
            if (!SizeArray(r, k.pins, pins, pinBytes, "Failed SV_RESIZE on pTavlin->anims[i].keyframes[j].pins\r\n"))
                return 0;
            for (uint32_t p = 0; p < pins; p++) {
                TavlinPin &pin = k.pins[p];
                memset(&pin, 0, sizeof pin);
                pin.angle = ReadF32(r);
                pin.length = ReadF32(r);
                pin.parent = ReadI32(r);
                pin.flags = ReadU32(r);
                pin.skin = ReadI32(r);
                pin.size = ReadF32(r);
                if (version >= 3) {
                    pin.extra = ReadI32(r);
                    pin.id = ReadU32(r);
                } else {
                    // Older files store no ids; the index stands in, so pins of two keyframes
                    // match by position.
                    pin.extra = -1;
                    pin.id = p;
                }
            }
        }
    }
    return 1;
}

int ReadSkinsChunk(Reader *r, Tavlin *t)
{
    KavroLog("Processing V2_SKINS\r\n");
    const uint8_t version = ReadU8(r);
    if (BadVersion(version, 2, "Bad SKINS_VER: %d\r\n"))
        return 0;
    const uint32_t skins = ReadU32(r);
    if (!SizeArray(r, t->skins, skins, version >= 2 ? 28 : 24, "Failed SV_RESIZE on pTavlin->skins\r\n"))
        return 0;
    for (uint32_t i = 0; i < skins; i++) {
        TavlinSkin &s = t->skins[i];
        // The textures may come in a later chunk, so the index is taken as stored and
        // CheckTavlinRecord tests its range after V2_END.
        s.texture = ReadI32(r);
        s.offsetX = ReadF32(r);
        s.offsetY = ReadF32(r);
        s.scaleX = ReadF32(r);
        s.scaleY = ReadF32(r);
        s.angle = ReadF32(r);
        // Version 1 and values above 8 both give -1; 8 itself is kept, and so are negative values.
        s.layer = version >= 2 ? ReadI32(r) : -1;
        if (s.layer > 8)
            s.layer = -1;
    }
    return 1;
}

int ReadNameList(Reader *r, TavlinName *&names, uint32_t count, uint64_t each, const char *failLine,
                 const char *nameLine, bool skipWords)
{
    if (!SizeArray(r, names, count, each, failLine))
        return 0;
    for (uint32_t i = 0; i < count; i++) {
        memset(names[i].text, 0, sizeof names[i].text);
        if (!ReadName(r, names[i].text, sizeof names[i].text)) {
            KavroLog("%s", nameLine);
            return 0;
        }
        // Jumps over a stored count of 4-byte words. Widening before the multiplication keeps the
        // largest count at 17179869180 bytes instead of wrapping.
        if (skipWords)
            Skip(r, int64_t(ReadU32(r)) * 4);
    }
    return 1;
}

int ReadNamesChunk(Reader *r, Tavlin *t, uint32_t headerPins)
{
    KavroLog("Processing V2_NAMES\r\n");
    const uint8_t version = ReadU8(r);
    if (BadVersion(version, 3, "Bad NAMES_VER: %d\r\n"))
        return 0;
    // The pin name count is not in the chunk but in the header. In version 1 a word count follows
    // each name, hence 9 bytes instead of 5.
    if (!ReadNameList(r, t->namePins, headerPins, version == 1 ? 9 : 5, "Failed SV_RESIZE on pTavlin->namePins\r\n",
                      "Error reading pin name\r\n", version == 1))
        return 0;
    if (version < 3)
        return 1;
    if (!ReadNameList(r, t->nameEvents, ReadU32(r), 5, "Failed SV_RESIZE on pTavlin->nameEvents\r\n",
                      "Error reading event name\r\n", false))
        return 0;
    return ReadNameList(r, t->nameAabb, ReadU32(r), 5, "Failed SV_RESIZE on pTavlin->nameAabb\r\n",
                        "Error reading aabb name\r\n", false);
}

int ReadEventsChunk(Reader *r, Tavlin *t)
{
    KavroLog("Processing V2_EVENTS\r\n");
    const uint8_t version = ReadU8(r);
    if (BadVersion(version, 2, "Bad EVENTS_VER: %d\r\n"))
        return 0;
    const uint32_t events = ReadU32(r);
    // Version 2 stores eight words per event, version 1 only four: no types and three values, the
    // memset leaving the other values at 0.
    if (!SizeArray(r, t->events, events, version >= 2 ? 32 : 16, "Failed SV_RESIZE on pTavlin->events\r\n"))
        return 0;
    for (uint32_t i = 0; i < events; i++) {
        TavlinEvent &e = t->events[i];
        memset(&e, 0, sizeof e);
        e.nameIndex = ReadU32(r);
        e.types = version >= 2 ? ReadU32(r) : 0;
        for (int v = 0; v < (version >= 2 ? 6 : 3); v++)
            e.values[v] = ReadU32(r);
    }
    return 1;
}

int ReadAabbsChunk(Reader *r, Tavlin *t)
{
    KavroLog("Processing V2_AABBS\r\n");
    const uint8_t version = ReadU8(r);
    if (BadVersion(version, 1, "Bad AABBS_VER: %d\r\n"))
        return 0;
    const uint32_t boxes = ReadU32(r);
    if (!SizeArray(r, t->aabbs, boxes, 24, "Failed SV_RESIZE on pTavlin->aabbs\r\n"))
        return 0;
    for (uint32_t i = 0; i < boxes; i++) {
        TavlinAabb &b = t->aabbs[i];
        for (float &f : b.box)
            f = ReadF32(r);
        b.words[0] = ReadU32(r);
        b.words[1] = ReadU32(r);
    }
    return 1;
}

// Takes the counts from the arrays, not from the stored numbers, so they also hold when a chunk
// was absent or repeated. A failing chunk returns before this runs, which is why the release code
// goes by SvCount instead.
void SetCounts(Tavlin *t, TavlinTextureList *list)
{
    t->namePinCount = uint32_t(SvCount(t->namePins));
    t->nameEventCount = uint32_t(SvCount(t->nameEvents));
    t->nameAabbCount = uint32_t(SvCount(t->nameAabb));
    t->aabbCount = uint32_t(SvCount(t->aabbs));
    t->eventCount = uint32_t(SvCount(t->events));
    t->skinCount = uint32_t(SvCount(t->skins));
    t->textureCount = uint32_t(SvCount(t->textures));
    t->animCount = uint32_t(SvCount(t->anims));
    for (uint32_t a = 0; a < t->animCount; a++) {
        TavlinAnim &anim = t->anims[a];
        anim.keyframeCount = uint32_t(SvCount(anim.keyframes));
        for (uint32_t k = 0; k < anim.keyframeCount; k++)
            anim.keyframes[k].pinCount = uint32_t(SvCount(anim.keyframes[k].pins));
    }
    list->count = uint32_t(SvCount(list->files));
}

}  // namespace

int ReadTavlinFile(Tavlin *t, TavlinTextureList *list, TavlinStream *stream)
{
    if (stream == nullptr || t == nullptr || list == nullptr)
        return 0;
    // All five resets run while this table is built; the loop below then logs the first one that
    // failed.
    struct {
        const char *line;
        int ok;
    } const resets[] = {
        {"Failed SV_RESIZE on pTavlin->anims\r\n", SV_RESIZE(t->anims, 0)},
        {"Failed SV_RESIZE on pTavlin->namePins\r\n", SV_RESIZE(t->namePins, 0)},
        {"Failed SV_RESIZE on pTavlin->skins\r\n", SV_RESIZE(t->skins, 0)},
        {"Failed SV_RESIZE on pTavlin->textures\r\n", SV_RESIZE(t->textures, 0)},
        {"Failed SV_RESIZE on pTex->files\r\n", SV_RESIZE(list->files, 0)},
    };
    for (const auto &reset : resets) {
        if (!reset.ok) {
            KavroLog("%s", reset.line);
            return 0;
        }
    }
    // An accepted header replaces timeBase; unitScale keeps 150 in version 2 and whenever flags is
    // 0.
    t->timeBase = 1200;
    t->unitScale = 150;

    Reader r;
    r.stream = stream;
    r.bufferStart = r.bufferEnd = 0;
    r.fileSize = INT64_MAX;
    // Seeking to the end and asking for the position gives the file size. If either fails, the
    // size stays INT64_MAX and Fits is bounded by the chunk alone.
    if (stream->seek(stream->handle, 2, 0) == 0) {
        const int64_t end = stream->tell(stream->handle);
        if (end >= 0)
            r.fileSize = end;
    }
    stream->seek(stream->handle, 0, 0);
    r.position = 0;
    r.chunkEnd = INT64_MAX;

    uint8_t header[6] = {0, 0, 0, 0, 0, 0};
    ReadBytes(&r, header, sizeof header);
    // A file shorter than the header leaves zeros here and fails this test. Any version from 2 up
    // is accepted.
    if (memcmp(header, "Tvln", 4) != 0 || header[4] != 0 || header[5] < 2) {
        KavroLog("Bad header or file version: %d", int(header[5]));
        return 0;
    }
    // The header is 14 bytes long in version 2; later it is 15, or 19 when unitScale follows.
    const uint8_t flags = header[5] > 2 ? ReadU8(&r) : 0;
    const uint32_t pinCount = ReadU32(&r);
    t->timeBase = ReadU32(&r);
    if (flags != 0)
        t->unitScale = ReadI32(&r);

    bool ended = false;
    while (!ended) {
        uint8_t id;
        // Data that stops before V2_END leaves ended false, so the result is 0 without a log line.
        if (ReadBytes(&r, &id, 1) != 1)
            break;
        const uint32_t size = ReadU32(&r);
        const int64_t start = r.position;
        r.chunkEnd = start + int64_t(size);
        int ok = 1;
        int64_t expected = size;
        switch (id) {
        case kChunkTextures: ok = ReadTexturesChunk(&r, t, list); break;
        case kChunkAnims: ok = ReadAnimsChunk(&r, t, pinCount); break;
        case kChunkSkins: ok = ReadSkinsChunk(&r, t); break;
        case kChunkNames: ok = ReadNamesChunk(&r, t, pinCount); break;
        case kChunkEvents: ok = ReadEventsChunk(&r, t); break;
        case kChunkAabbs: ok = ReadAabbsChunk(&r, t); break;
        case kChunkEnd:
            KavroLog("Processing V2_END\r\n");
            // The size stored with V2_END is ignored: both sides of the comparison below become 0.
            expected = 0;
            ended = true;
            break;
        default:
            KavroLog("Processing internal struct\r\n");
            Skip(&r, size);
            break;
        }
        if (!ok)
            return 0;
        // A chunk must be consumed to the byte. If size says 100 and the fields came to 96, the
        // next id would be taken from the wrong place.
        const int64_t read = ended ? 0 : r.position - start;
        if (read != expected) {
            KavroLog("Chunk size verification error. Size = %d, Requested Size = %d\r\n", int(read), int(size));
            return 0;
        }
    }
    SetCounts(t, list);
    return ended && CheckTavlinRecord(t, list);
}

void FreeTavlinRecord(Tavlin *t)
{
    if (t == nullptr)
        return;
    SV_FREE(t->aabbs);
    SV_FREE(t->events);
    SV_FREE(t->nameAabb);
    SV_FREE(t->nameEvents);
    SV_FREE(t->namePins);
    SV_FREE(t->skins);
    SV_FREE(t->textures);
    // The nested arrays go first, because SV_FREE on anims drops the only pointers to them.
    FreeAnimArrays(t->anims, 0, SvCount(t->anims));
    SV_FREE(t->anims);
    SV_FREE(t->images);
    memset(t, 0, sizeof *t);
}

void FreeTextureList(TavlinTextureList *list)
{
    if (list == nullptr)
        return;
    SV_FREE(list->files);
    list->count = 0;
}
