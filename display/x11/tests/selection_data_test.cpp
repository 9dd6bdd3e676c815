// What the pump and the clipboard read from other programs' properties:
// drop lists, atom lists, incremental chunks, and the text conversions
// between Latin-1 and UTF-8 (cross-checked against python3's codecs).
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/error_codes.h"
#include "display/x11/clipboard_text.h"
#include "display/x11/selection_data.h"
#include "platform/linux/memory.h"

namespace {

std::string DropList(const std::string &uris) {
    char *list = BuildDropList(reinterpret_cast<const uint8_t *>(uris.data()), uris.size());
    EXPECT_NE(list, nullptr);
    if (!list) return "";
    // Up to and with the empty name that ends the list.
    std::string bytes;
    for (const char *p = list; *p; p += strlen(p) + 1) bytes.append(p, strlen(p) + 1);
    FreeMemory(list);
    return bytes + '\0';
}

TEST(DropList, LinesBecomeNamesWithEscapesDecoded) {
    const struct {
        std::string uris, names;
    } cases[] = {
        {"file:///home/u/a%20b.png\r\n", std::string("/home/u/a b.png\0\0", 17)},
        {"file:///tmp/a\r\nfile:///tmp/b\r\n", std::string("/tmp/a\0/tmp/b\0\0", 15)},
        {"/tmp/plain", std::string("/tmp/plain\0\0", 12)},  // no scheme, no line end
        {"", std::string("\0", 1)},
        {"\r\n\r\nfile:///x\n", std::string("/x\0\0", 4)},  // empty lines add no name
        {"http://h/file://x\n", std::string("http://h/file://x\0\0", 19)},  // the scheme only at a line start
        {"/a%2", std::string("/a%2\0\0", 6)},                                // "%" decodes only with two digits
        {"/a%", std::string("/a%\0\0", 5)},
        {"/a%zz%4A%4a\n", std::string("/a%zzJJ\0\0", 9)},
        {"/100%", std::string("/100%\0\0", 7)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.uris);
        EXPECT_EQ(DropList(c.uris), c.names);
    }
}

TEST(AtomLists, OnlyAnAtomListOfFormat32IsSearched) {
    const long atoms[] = {11, 22, 33};
    const auto *data = reinterpret_cast<const unsigned char *>(atoms);
    EXPECT_EQ(AtomListHas(XA_ATOM, 32, 3, data, XA_ATOM, 33), 1);
    EXPECT_EQ(AtomListHas(XA_ATOM, 32, 2, data, XA_ATOM, 33), 0);  // only the items given
    EXPECT_EQ(AtomListHas(XA_STRING, 32, 3, data, XA_ATOM, 22), 0);
    EXPECT_EQ(AtomListHas(XA_ATOM, 8, 3, data, XA_ATOM, 22), 0);
    EXPECT_EQ(AtomListHas(XA_ATOM, 32, 3, nullptr, XA_ATOM, 22), 0);
    EXPECT_EQ(AtomListHas(XA_ATOM, 32, 3, data, XA_ATOM, None), 0);
    const Atom preferred[] = {44, 33, 11};
    EXPECT_EQ(ChooseClipboardTarget(XA_ATOM, 32, 3, data, XA_ATOM, preferred, 3), 33u);
    EXPECT_EQ(ChooseClipboardTarget(XA_ATOM, 32, 3, data, XA_ATOM, preferred, 1), None);
    EXPECT_EQ(ChooseClipboardTarget(XA_INTEGER, 32, 3, data, XA_ATOM, preferred, 3), None);
}

TEST(IncomingData, ChunksGrowOneTerminatedBufferUpToTheLimit) {
    vlIncomingData in{nullptr, 0, 0};
    std::string expected;
    for (int i = 0; i < 300; i++) {
        const std::string chunk(1000 + i, static_cast<char>('a' + i % 26));
        ASSERT_EQ(AppendIncoming(&in, reinterpret_cast<const uint8_t *>(chunk.data()), chunk.size(), 1 << 20), 0);
        expected += chunk;
    }
    ASSERT_EQ(in.length, expected.size());
    EXPECT_EQ(std::string(reinterpret_cast<char *>(in.bytes)), expected);  // read as a C string
    EXPECT_GT(in.capacity, in.length);
    // Beyond the limit: refused, the data received so far kept.
    const std::string more(1 << 20, 'z');
    EXPECT_EQ(AppendIncoming(&in, reinterpret_cast<const uint8_t *>(more.data()), more.size(), 1 << 20), ERR_CLIPREAD);
    EXPECT_EQ(in.length, expected.size());
    EXPECT_EQ(in.bytes[in.length], 0);
    // Exactly up to the limit is accepted.
    const size_t rest = (1 << 20) - in.length;
    EXPECT_EQ(AppendIncoming(&in, reinterpret_cast<const uint8_t *>(more.data()), rest, 1 << 20), 0);
    EXPECT_EQ(in.length, size_t(1) << 20);
    EXPECT_EQ(AppendIncoming(&in, reinterpret_cast<const uint8_t *>("x"), 1, 1 << 20), ERR_CLIPREAD);
    FreeIncoming(&in);
    EXPECT_EQ(in.bytes, nullptr);
    EXPECT_EQ(in.length, 0u);
}

std::string Latin1(const std::string &utf8) {
    std::vector<uint8_t> out(utf8.size() + 1, 0xEE);
    const size_t n = Utf8ToLatin1(reinterpret_cast<const uint8_t *>(utf8.data()), utf8.size(), out.data());
    EXPECT_LE(n, utf8.size());
    EXPECT_EQ(out[n], 0);
    return std::string(reinterpret_cast<char *>(out.data()), n);
}

TEST(ClipboardText, Utf8BecomesLatin1WithAQuestionMarkForWhatItCannotHold) {
    const struct {
        std::string utf8, latin1;
    } cases[] = {
        {"Gr\xC3\xBC\xC3\x9F" "e", "Gr\xFC\xDF" "e"},
        {"\xC3\x87" "a co\xC3\xBBte 5\xE2\x82\xAC", "\xC7" "a co\xFBte 5?"},  // the euro sign
        {"\xE2\x84\xA2", "?"},                                              // a trade mark is one character
        {"\xF0\x9F\x98\x80!", "?!"},                                        // beyond the BMP
        {"\x80" "a", "?a"},                                                 // a stray continuation byte
        {"\xC3", "?"},                                                      // cut short at the end
        {"\xE2\x82" "a", "?a"},                                             // cut short before a letter
        {"\xC0\xAF", "??"},                                                 // overlong
        {"\xE0\x80\xAF", "???"},
        {"\xED\xA0\x80", "???"},  // a surrogate
        {"\xF4\x90\x80\x80", "????"},  // above U+10FFFF
        {"\xFF\xFE", "??"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"\xC2\x80\xC3\xBF", "\x80\xFF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Latin1(c.utf8), c.latin1);
    }
}

TEST(ClipboardText, Latin1ToUtf8MatchesPythonsCodecs) {
    std::string all;
    for (int c = 1; c < 256; c++) all += static_cast<char>(c);
    std::vector<uint8_t> out(2 * all.size() + 1, 0xEE);
    const size_t n = Latin1ToUtf8(reinterpret_cast<const uint8_t *>(all.data()), all.size(), out.data());
    EXPECT_EQ(out[n], 0);
    FILE *p = popen("/usr/bin/python3 -c \"import sys; sys.stdout.buffer.write(bytes(range(1, 256)).decode("
                    "'latin-1').encode('utf-8'))\"",
                    "r");
    ASSERT_NE(p, nullptr);
    std::string reference;
    char buffer[1024];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, p)) > 0) reference.append(buffer, got);
    ASSERT_EQ(pclose(p), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data()), n), reference);
    // And back again.
    EXPECT_EQ(Latin1(reference), all);
}

}  // namespace
