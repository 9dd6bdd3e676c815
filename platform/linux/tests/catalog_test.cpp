/*
 * Builds catalogs as byte strings or files, loads them and compares the looked-up strings with a
 * default that stands for "not found". The helpers nest: Entry makes one string record, IffCatalog
 * wraps records in chunks, and FromBytes hands the result to the parser. The later tests place
 * files in a temporary directory and let LoadCatalog find them through LANG, the working directory
 * and the program path, which are process-wide and so are restored afterwards. Looked-up text is
 * compared or copied before UnloadCatalog.
 */
#include "platform/linux/catalog.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/environment.h"
#include "platform/linux/memory.h"
#include "platform/linux/tests/file_test_support.h"
#include "platform/linux/time_locale.h"

namespace {

// Appends the high byte first, one push_back at a time, so zero bytes are kept: 3000000000 is B2
// D0 5E 00.
std::string BE32(uint32_t v)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
        s.push_back(static_cast<char>((v >> shift) & 0xFF));
    return s;
}

// The length field holds the unpadded size while the body is filled up to an even one: "deutsch"
// is stored as length 7 followed by 8 bytes.
std::string Chunk(const std::string &id, const std::string &body)
{
    std::string padded = body;
    while (padded.size() % 2 != 0)
        padded.push_back('\0');
    return id + BE32(static_cast<uint32_t>(body.size())) + padded;
}

// One string entry: id, length (the text and its NUL), text padded to 4.
std::string Entry(uint32_t id, const std::string &text)
{
    std::string body = text + '\0';
    std::string entry = BE32(id) + BE32(static_cast<uint32_t>(body.size())) + body;
    // The id and length take 8 bytes, so padding the whole entry to 4 pads the text as well. "Hi"
    // has length 3 with its NUL, and its 11 bytes become 12.
    while (entry.size() % 4 != 0)
        entry.push_back('\0');
    return entry;
}

std::string IffCatalog(const std::string &entries)
{
    std::string fver = Chunk("FVER", "$VER: test.catalog 1.0 (01.01.2024) made by the catalog test\n");
    // STRS is joined by hand because Chunk would add a pad byte to an odd size, and some tests
    // need entries that end exactly where they were cut.
    std::string strs = "STRS" + BE32(static_cast<uint32_t>(entries.size())) + entries;
    std::string body = "CTLG" + fver + Chunk("LANG", "deutsch") + strs;
    return "FORM" + BE32(static_cast<uint32_t>(body.size())) + body;
}

// A catalog from bytes in memory, through the same path as a loaded file.
vlCatalog *FromBytes(const std::string &bytes)
{
    char *buffer = static_cast<char *>(AllocMemory(static_cast<int32_t>(bytes.size() + 8), 1));
    if (buffer == nullptr)
        return nullptr;
    std::memcpy(buffer, bytes.data(), bytes.size());
    // The buffer is not freed here even when parsing fails: it belongs to the parser from this
    // call on. The length leaves out the 8 spare bytes.
    return ParseCatalogBuffer(buffer, static_cast<int64_t>(bytes.size()));
}

// The marked default keeps a missing string apart from one that is present but empty.
std::string Lookup(const vlCatalog *catalog, int32_t id)
{
    return LookupCatalogString(catalog, id, "<default>");
}

TEST(TextCatalog, LinesEscapesAndLineEnds)
{
    struct Case {
        std::string file;
        std::vector<std::pair<int32_t, std::string>> lookups;
    } cases[] = {
        {"A\nB\\nC\nD", {{0, "A"}, {1, "B\nC"}, {2, "D"}, {7, "<default>"}, {-5, "A"}}},
        {"A\r\nB\rC\n", {{0, "A"}, {1, "B"}, {2, "C"}, {3, "<default>"}}},
        {"\\t\\r\\x\\\\y\\", {{0, "\t\r\\\\y\\"}}},
        {"A\n\nC", {{1, "<default>"}, {2, "C"}}},
        {"", {{0, "<default>"}, {1, "<default>"}}},
        {"\n\n\n", {{0, "<default>"}, {3, "<default>"}}},
        {"x\\\ny", {{0, "x\\y"}, {1, "<default>"}}},  // the escaped line end is dropped
        {"last line without end", {{0, "last line without end"}, {INT32_MAX, "<default>"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        vlCatalog *catalog = FromBytes(c.file);
        ASSERT_NE(catalog, nullptr);
        // A null strings pointer marks the text form; IFF catalogs have it set.
        EXPECT_EQ(nullptr, catalog->strings);
        for (const auto &lookup : c.lookups)
            EXPECT_EQ(lookup.second, Lookup(catalog, lookup.first)) << "id " << lookup.first;
        UnloadCatalog(catalog);
    }
}

TEST(TextCatalog, ShortFormFileIsText)
{
    std::string file = "FORM" + std::string(46, 'a');
    ASSERT_EQ(50u, file.size());
    vlCatalog *catalog = FromBytes(file);
    ASSERT_NE(catalog, nullptr);
    EXPECT_EQ(nullptr, catalog->strings);
    EXPECT_EQ(file, Lookup(catalog, 0));
    EXPECT_EQ(50, catalog->textLength);
    UnloadCatalog(catalog);
}

TEST(IffCatalog, EntriesByIdWithPadding)
{
    // The ids are out of order and 1 occurs twice, where the first entry wins. "twelve!" with its
    // NUL fills 8 bytes and needs no padding, while the empty text is a NUL with three pad bytes.
    std::string entries = Entry(5, "Hi") + Entry(1, "first") + Entry(1, "second") +
                          Entry(9, "") + Entry(12, "twelve!") + Entry(3000000000u, "big id");
    vlCatalog *catalog = FromBytes(IffCatalog(entries));
    ASSERT_NE(catalog, nullptr);
    ASSERT_NE(nullptr, catalog->strings);
    EXPECT_EQ("Hi", Lookup(catalog, 5));
    EXPECT_EQ("<default>", Lookup(catalog, 6));
    EXPECT_EQ("first", Lookup(catalog, 1));
    // Unlike an empty line in a text catalog, an empty IFF entry is returned as it is.
    EXPECT_EQ("", Lookup(catalog, 9));
    EXPECT_EQ("twelve!", Lookup(catalog, 12));
    // Ids are compared by their 32 bits, so 3000000000 is asked for as -1294967296. A negative id
    // does not fall back to the first string here.
    EXPECT_EQ("big id", Lookup(catalog, static_cast<int32_t>(3000000000u)));
    EXPECT_EQ("<default>", Lookup(catalog, 0));
    UnloadCatalog(catalog);
    EXPECT_STREQ("dflt", LookupCatalogString(nullptr, 5, "dflt"));
}

TEST(IffCatalog, EndMarkStopsTheWalkAndLastPaddingMayBeMissing)
{
    // The entry with id 0xFFFFFFFF is otherwise well formed, so it is the id that ends the walk.
    // What follows is hidden, but the catalog still loads.
    std::string entries = Entry(1, "one") + BE32(0xFFFFFFFFu) + BE32(4) + "abc" + '\0' +
                          Entry(2, "hidden");
    vlCatalog *catalog = FromBytes(IffCatalog(entries));
    ASSERT_NE(catalog, nullptr);
    EXPECT_EQ("one", Lookup(catalog, 1));
    EXPECT_EQ("<default>", Lookup(catalog, 2));
    UnloadCatalog(catalog);

    // The last entry is 11 bytes long, one short of the padded size, and is accepted because its
    // text and NUL are complete.
    std::string unpadded = Entry(1, "one") + BE32(2) + BE32(3) + std::string("Hi") + '\0';
    catalog = FromBytes(IffCatalog(unpadded));
    ASSERT_NE(catalog, nullptr);
    EXPECT_EQ("Hi", Lookup(catalog, 2));
    UnloadCatalog(catalog);
}

TEST(IffCatalog, DamagedFilesAreRefused)
{
    std::string good = IffCatalog(Entry(1, "one") + Entry(2, "two") + Entry(3, "three"));
    std::string noCtlg = good;
    // Offset 8 is the form type, right after FORM and its 4-byte size.
    noCtlg.replace(8, 4, "CTLX");
    std::string noStrs = good;
    noStrs.replace(noStrs.find("STRS"), 4, "STRX");
    std::string hugeLength = IffCatalog(Entry(1, "one") + BE32(2) + BE32(0x7FFFFFFF) + "abcd");
    // The text of this entry starts 20 bytes into the entries. In 32-bit arithmetic 20 +
    // 0xFFFFFFF0 wraps to 4, which would look as if it were inside the data.
    std::string wrapLength = IffCatalog(Entry(1, "one") + BE32(2) + BE32(0xFFFFFFF0u) + "abcd");
    // The length fits the data, but the fourth byte is not a NUL, so the string would run on past
    // its entry.
    std::string noNul = IffCatalog(Entry(1, "one") + BE32(2) + BE32(4) + "abcd");
    // Three bytes are too few for another id and length, and unlike missing padding they are not
    // forgiven.
    std::string junkTail = IffCatalog(Entry(1, "one") + "xyz");
    for (const std::string *file : {&noCtlg, &noStrs, &hugeLength, &wrapLength, &noNul, &junkTail}) {
        vlCatalog *catalog = FromBytes(*file);
        EXPECT_EQ(nullptr, catalog);
        // Unloading accepts null, and a catalog accepted by mistake is still released.
        UnloadCatalog(catalog);
    }
}

TEST(IffCatalog, EveryTruncationStaysInBounds)
{
    // Indexed by id, with the default in slot 0.
    const char *texts[] = {"<default>", "one", "two", "a longer third text"};
    std::string good = IffCatalog(Entry(1, texts[1]) + Entry(2, texts[2]) + Entry(3, texts[3]));
    // The entries start at 106, behind the 8-byte STRS header at 98. Lengths 101 to 105 therefore
    // cut that header, while longer cuts leave sizes that promise more bytes than there are.
    size_t strs = good.find("STRS") + 8;
    for (size_t length = 101; length <= good.size(); length++) {
        SCOPED_TRACE(length);
        vlCatalog *catalog = FromBytes(good.substr(0, length));
        if (length < strs) {
            // No complete STRS header: nothing to read.
            EXPECT_EQ(nullptr, catalog);
        } else if (length == good.size()) {
            EXPECT_NE(nullptr, catalog);
        }
        // What a cut catalog still serves is either the right text or the default.
        for (int32_t id = 1; catalog != nullptr && id <= 3; id++) {
            std::string text = Lookup(catalog, id);
            // A cut catalog may be refused or served in part, but a shortened text such as "a
            // long" must not come out.
            EXPECT_TRUE(text == texts[id] || text == texts[0]) << text;
        }
        UnloadCatalog(catalog);
    }
}

// The translated text is used with the arguments meant for the default, so its conversions must
// agree in number, order and length modifier; otherwise printf would read the wrong arguments.
// Width and flags may differ, and %% takes no argument. %n, *, numbered arguments, unknown letters
// and a lone % are refused.
TEST(CatalogFormat, ConversionsMustMatchTheDefault)
{
    struct Case {
        const char *text;
        const char *reference;
        int32_t match;
    } cases[] = {
        {"Datei %s fehlt", "File %s is missing", 1},
        {"%s: %d", "%s (%d)", 1},
        {"%d %s", "%s %d", 0},
        {"%s", "%s %d", 0},
        {"%s %d %d", "%s %d", 0},
        {"%ld", "%d", 0},
        {"%ld", "%ld", 1},
        {"%5s %-3d", "%s %d", 1},
        {"100%% %s", "%s", 1},
        {"%n%s", "%s", 0},
        {"%*d", "%d", 0},
        {"%1$s", "%s", 0},
        {"%.*s", "%s", 0},
        {"%s %", "%s", 0},
        {"%y", "", 0},
        {"plain", "plain", 1},
        {"", "", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.match, FormatConversionsMatch(c.text, c.reference)) << c.text << " / " << c.reference;

    vlCatalog *catalog = FromBytes("Datei %s fehlt\n%d %s\n%s%n\n");
    ASSERT_NE(catalog, nullptr);
    const char *defaultText = "File %s is missing";
    EXPECT_STREQ("Datei %s fehlt", LookupCatalogFormat(catalog, 0, defaultText));
    // EXPECT_EQ on char pointers compares addresses: the caller's own default comes back for a
    // mismatch, a missing line or a null catalog.
    EXPECT_EQ(defaultText, LookupCatalogFormat(catalog, 1, defaultText));
    EXPECT_EQ(defaultText, LookupCatalogFormat(catalog, 2, defaultText));
    EXPECT_EQ(defaultText, LookupCatalogFormat(catalog, 9, defaultText));
    EXPECT_EQ(defaultText, LookupCatalogFormat(nullptr, 0, defaultText));
    UnloadCatalog(catalog);
}

// ---------------------------------------------------------------------------
// Finding the file
// ---------------------------------------------------------------------------

class LoadCatalogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *lang = std::getenv("LANG");
        hadLang_ = lang != nullptr;
        // Copied, because the pointer from getenv may not survive the setenv calls in the tests.
        savedLang_ = hadLang_ ? lang : "";
        GetProgramPath(savedProgram_);
        ASSERT_EQ(0, mkdir((dir_ / "cwd").c_str(), 0755));
        ASSERT_EQ(0, mkdir((dir_ / "prog").c_str(), 0755));
        // Only the directory part matters for the search; no file named player is created.
        SetProgramPath((dir_ / "prog/player").c_str());
    }
    void TearDown() override
    {
        // A variable that was unset is removed again, since an empty LANG is a different state.
        if (hadLang_)
            setenv("LANG", savedLang_.c_str(), 1);
        else
            unsetenv("LANG");
        SetProgramPath(savedProgram_);
    }
    // Writes a text catalog whose line 0 is `text` at root/folder/language/name.
    void Place(const std::string &root, const std::string &folder, const std::string &language,
               const std::string &text)
    {
        std::string path = dir_ / root;
        for (const std::string &part : {folder, language}) {
            path += "/" + part;
            // The result is ignored because several places share a folder; a real failure shows
            // when the file is written.
            mkdir(path.c_str(), 0755);
        }
        ASSERT_TRUE(WriteWholeFile(path + "/test.catalog", text + "\n"));
    }
    std::string Loaded()
    {
        vlScopedCwd cwd(dir_ / "cwd");
        vlCatalog *catalog = LoadCatalog("test.catalog", 0);
        if (catalog == nullptr)
            return "(none)";
        std::string text = LookupCatalogString(catalog, 0, "(empty)");
        UnloadCatalog(catalog);
        return text;
    }

    vlTestDir dir_;
    bool hadLang_ = false;
    std::string savedLang_;
    char savedProgram_[1024];
};

// The array is in search order: working directory before program directory, Catalogs before
// catalogs, English language name before the native one. All eight files exist at first, and
// deleting each one after it was found must bring up the next.
TEST_F(LoadCatalogTest, EightPathsInOrder)
{
    setenv("LANG", "de_DE.UTF-8", 1);
    struct Place_ {
        const char *root;
        const char *folder;
        const char *language;
    } places[] = {
        {"cwd", "Catalogs", "german"},  {"cwd", "Catalogs", "deutsch"},
        {"cwd", "catalogs", "german"},  {"cwd", "catalogs", "deutsch"},
        {"prog", "Catalogs", "german"}, {"prog", "Catalogs", "deutsch"},
        {"prog", "catalogs", "german"}, {"prog", "catalogs", "deutsch"},
    };
    for (int i = 0; i < 8; i++)
        Place(places[i].root, places[i].folder, places[i].language, "path " + std::to_string(i + 1));
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ("path " + std::to_string(i + 1), Loaded());
        std::string file = dir_ / (std::string(places[i].root) + "/" + places[i].folder + "/" +
                                   places[i].language + "/test.catalog");
        ASSERT_EQ(0, unlink(file.c_str()));
    }
    EXPECT_EQ("(none)", Loaded());
}

TEST_F(LoadCatalogTest, NativeSpellingsAndLanguagesWithoutCatalogs)
{
    // Native names are in 8-bit character sets, not UTF-8. The literal is split because the hex
    // escape would otherwise take the following "a" as another digit.
    Place("cwd", "catalogs", "fran\xe7" "ais", "bonjour");
    Place("cwd", "catalogs", "\xc8" "e\xb9tina", "ahoj");
    Place("cwd", "catalogs", "unknown", "privet");
    // This catalog exists but is not used for en_GB, which must report none.
    Place("cwd", "catalogs", "english", "hello");
    struct Case {
        const char *lang;  // NULL: unset
        const char *expected;
    } cases[] = {
        {"fr_FR", "bonjour"}, {"cs_CZ", "ahoj"},    {"ru_RU", "privet"}, {"en_GB", "(none)"},
        {"ja_JP", "(none)"},  {nullptr, "(none)"}, {"de_DE", "(none)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lang != nullptr ? c.lang : "(unset)");
        if (c.lang != nullptr)
            setenv("LANG", c.lang, 1);
        else
            unsetenv("LANG");
        EXPECT_EQ(c.expected, Loaded());
    }
}

TEST_F(LoadCatalogTest, IffFileFromDiskAndUnusableOnes)
{
    setenv("LANG", "it_IT", 1);
    // Called for the directories; the file it writes is replaced below.
    Place("cwd", "Catalogs", "italian", "");
    std::string path = dir_ / "cwd/Catalogs/italian/test.catalog";
    ASSERT_TRUE(WriteWholeFile(path, IffCatalog(Entry(0, "ciao") + Entry(7, "sette"))));
    EXPECT_EQ("ciao", Loaded());
    std::string broken = IffCatalog(Entry(0, "ciao"));
    broken.replace(8, 4, "XXXX");
    ASSERT_TRUE(WriteWholeFile(path, broken));
    // A spoiled IFF file is not read as text instead.
    EXPECT_EQ("(none)", Loaded());
}

// A catalog written by an independent writer (Python's struct module) in
// the layout catalog tools produce: FORM/CTLG with FVER, LANG, CSET and STRS.
TEST_F(LoadCatalogTest, CatalogWrittenByPython)
{
    setenv("LANG", "sv_SE.UTF-8", 1);
    std::string path = dir_ / "cwd/catalogs/svenska";
    ASSERT_EQ(0, mkdir((dir_ / "cwd/catalogs").c_str(), 0755));
    ASSERT_EQ(0, mkdir(path.c_str(), 0755));
    path += "/test.catalog";
    std::string script =
        "import struct, sys\n"
        "def chunk(i, b):\n"
        "    return i + struct.pack('>I', len(b)) + b + (b'\\0' if len(b) % 2 else b'')\n"
        "def entry(n, t):\n"
        "    b = t + b'\\0'\n"
        "    b += b'\\0' * (-len(b) % 4)\n"
        "    return struct.pack('>II', n, len(t) + 1) + b\n"
        "strs = entry(2, b'Hej') + entry(40, b'Fel: %s') + entry(7, b'\\xe5\\xe4\\xf6')\n"
        "body = b'CTLG' + chunk(b'FVER', b'$VER: test.catalog 2.1 (24.12.2024)\\0') + "
        "chunk(b'LANG', b'svenska\\0') + chunk(b'CSET', bytes(32)) + chunk(b'STRS', strs)\n"
        "open(sys.argv[1], 'wb').write(b'FORM' + struct.pack('>I', len(body)) + body)\n";
    ASSERT_TRUE(WriteWholeFile(dir_ / "make_catalog.py", script));
    std::string command = "python3 '" + (dir_ / "make_catalog.py") + "' '" + path + "'";
    ASSERT_EQ(0, std::system(command.c_str()));
    vlScopedCwd cwd(dir_ / "cwd");
    vlCatalog *catalog = LoadCatalog("test.catalog", 0);
    ASSERT_NE(catalog, nullptr);
    EXPECT_STREQ("Hej", LookupCatalogString(catalog, 2, "Hello"));
    // The bytes come back as stored, without conversion to UTF-8.
    EXPECT_STREQ("\xe5\xe4\xf6", LookupCatalogString(catalog, 7, "x"));
    EXPECT_STREQ("Fel: %s", LookupCatalogFormat(catalog, 40, "Error: %s"));
    // The stored string has %s, so a default with %d gets itself back.
    EXPECT_STREQ("Error: %d", LookupCatalogFormat(catalog, 40, "Error: %d"));
    EXPECT_STREQ("Hello", LookupCatalogString(catalog, 3, "Hello"));
    UnloadCatalog(catalog);
}

// Language numbers 19 and -1 are out of range, and a 1020-character prefix leaves no room for the
// folder, language and file name; each gives null rather than a shortened path.
TEST(OpenCatalogFile, RefusesWhatDoesNotFit)
{
    EXPECT_EQ(nullptr, OpenCatalogFile(nullptr, "Catalogs", "x.catalog", 19, 0));
    EXPECT_EQ(nullptr, OpenCatalogFile(nullptr, "Catalogs", "x.catalog", -1, 0));
    std::string prefix(1020, 'p');
    EXPECT_EQ(nullptr, OpenCatalogFile(prefix.c_str(), "Catalogs", "x.catalog", 1, 0));
}

} // namespace
