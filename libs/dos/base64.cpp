/*
 * Turns bytes into line-broken base64 text and back. The encoder cuts each three bytes into four
 * 6-bit indexes into the alphabet; the decoder looks characters up in a table built from that same
 * alphabet and gathers their bits until a group is full. Neither checks the room in `out`, so the
 * caller sizes it first, for encoding with Base64LinesLength.
 */
#include "libs/dos/base64.h"

#include "base/error_codes.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each character: 0-63, 64 for "=", 255 for any other.
struct vlBase64Values {
    uint8_t value[256];
    vlBase64Values()
    {
        for (uint8_t &v : value)
            v = 255;
        for (int32_t i = 0; i < 64; i++)
            value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<uint8_t>(i);
        value[static_cast<unsigned char>('=')] = 64;
    }
};

const vlBase64Values kValues;

}  // namespace

size_t Base64LinesLength(size_t length)
{
    const size_t characters = (length + 2) / 3 * 4;
    // 72 characters need no line feed; 76 need (76 - 1) / 72 = 1, so 77 in all. Zero is handled
    // apart because 0 - 1 would wrap.
    return characters == 0 ? 0 : characters + (characters - 1) / VL_BASE64_LINE;
}

void Base64EncodeLines(const uint8_t *data, size_t length, char *out)
{
    size_t onLine = 0;
    auto put = [&](char c) {
        // The feed waits for the next character, so a full last line gets none, as
        // Base64LinesLength counts.
        if (onLine == VL_BASE64_LINE) {
            *out++ = '\n';
            onLine = 0;
        }
        *out++ = c;
        onLine++;
    };
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t group = (static_cast<uint32_t>(data[i]) << 16) | (static_cast<uint32_t>(data[i + 1]) << 8) | data[i + 2];
        put(kAlphabet[group >> 18]);
        put(kAlphabet[(group >> 12) & 63]);
        put(kAlphabet[(group >> 6) & 63]);
        put(kAlphabet[group & 63]);
    }
    if (i < length) {
        // One byte left gives two characters and "==", two give three and "=": the single byte 77
        // becomes "TQ==".
        const bool two = i + 1 < length;
        const uint32_t group = (static_cast<uint32_t>(data[i]) << 16) | (two ? static_cast<uint32_t>(data[i + 1]) << 8 : 0);
        put(kAlphabet[group >> 18]);
        put(kAlphabet[(group >> 12) & 63]);
        put(two ? kAlphabet[(group >> 6) & 63] : '=');
        put('=');
    }
}

int32_t Base64Decode(const char *text, size_t length, uint8_t *out, size_t *outLength)
{
    size_t written = 0;
    uint32_t group = 0;
    int32_t place = 0;
    for (size_t i = 0; i < length; i++) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < '!')
            continue;
        const uint8_t v = kValues.value[c];
        if (v == 255)
            return ERR_BADBASE64;
        if (v == 64) {
            // Padding ends the data: one byte after two characters, two after three.
            if (place < 2)
                return ERR_BADBASE64;
            // Two characters hold 12 bits, three hold 18, so the first byte sits 4 or 10 bits up.
            // "TQ==" gathers 19 * 64 + 16 = 1232, and 1232 >> 4 is 77.
            out[written++] = static_cast<uint8_t>(group >> (place == 2 ? 4 : 10));
            if (place == 3)
                out[written++] = static_cast<uint8_t>(group >> 2);
            *outLength = written;
            return 0;
        }
        group = (group << 6) | v;
        if (++place == 4) {
            out[written++] = static_cast<uint8_t>(group >> 16);
            out[written++] = static_cast<uint8_t>(group >> 8);
            out[written++] = static_cast<uint8_t>(group);
            group = 0;
            place = 0;
        }
    }
    // Text without its padding, such as "TQ", fails here; *outLength stays unset though `out` may
    // already hold bytes.
    if (place != 0)
        return ERR_BADBASE64;
    *outLength = written;
    return 0;
}
