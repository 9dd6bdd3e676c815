// Messages of built-in and registered error codes, the error table itself,
// and the hand filling of message templates.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "base/error_codes.h"
#include "base/run_globals.h"
#include "platform/linux/catalog.h"
#include "platform/linux/memory.h"
#include "runtime/core/errors.h"
#include "runtime/core/messages.h"
#include "runtime/core/runtime_tags.h"

namespace {

// Both argument globals are set before the text is built, because ErrorMessageText takes only the
// code and a buffer and picks its argument up from them. They stay set on return, so a test can
// look at gErrorArgString afterwards.
std::string Message(vlErrorCode code, const char *arg, int32_t number) {
    SetErrorArgString(arg);
    SetErrorArgNumber(number);
    // A stored argument is at most 1023 characters long, so this leaves about as much room again
    // for the template around it.
    char buffer[2048];
    ErrorMessageText(code, buffer, sizeof buffer);
    return buffer;
}

// One row of the message table. Both arg and number are set for every row, whichever of them the
// template uses; the row with "stale" and 3 shows that a numeric message ignores the string.
struct MessageCase {
    vlErrorCode code;
    const char *arg;
    int32_t number;
    const char *expected;
};

// The expected texts are written out in full, so rewording a built-in message means changing its
// row here. For a linked name the shown part lies between '*' and the next '/':
// ":::chunk1234:56*level1.dat//home/user/game.vla" gives level1.dat.
const MessageCase kMessageCases[] = {
    {ERR_MEM, "", 0, "Out of memory!"},
    {ERR_WRITE, "", 0, "Could not write all characters to file!\nCheck if there is enough free space!"},
    {ERR_UNKNOWNCMD, "Foo", 0, "Unknown command Foo !"},
    {ERR_NUMEXPECTED, "stale", 3, "Number expected in argument 3!"},
    {ERR_NUMTABLEARG, "width", 9, "Number expected in table argument \"width\"!"},
    {ERR_APPLETVERSION, "5.4", 0, "This applet requires at least Vallorium 5.4!"},
    // File-part codes show only the file name of a path.
    {ERR_READFILE, "/home/user/data/level1.dat", 0, "Cannot read file level1.dat !"},
    {ERR_READFILE, "C:pictures\\title.iff", 0, "Cannot read file title.iff !"},
    {ERR_READFILE, "Work:intro.png", 0, "Cannot read file intro.png !"},
    {ERR_LOADPICTURE2, "/tmp/a/b.xyz", 0, "Image file \"b.xyz\" is in an unknown/unsupported format!"},
    // ... but other codes show the whole argument.
    {ERR_NOTADIR, "/home/user/data/level1.dat", 0, "/home/user/data/level1.dat is not a directory!"},
    {ERR_WRITEFILE, "/home/user/out.txt", 0, "Cannot write to file /home/user/out.txt !"},
    // Linked data names the linked file, not the virtual name.
    {ERR_READFILE, ":::chunk1234:56*level1.dat//home/user/game.vla", 0, "Cannot read file level1.dat !"},
    {ERR_FILEEXIST, ":::chunkS3:100*notes.txt/7f00aa", 0, "File notes.txt does not exist!"},
    // The argument string is the whole message, shown as it stands.
    {ERR_ERRORCALLED, "%s%s%n", 0, "%s%s%n"},
    {ERR_ERRORCALLED, "100% done %d", 5, "100% done %d"},
    {ERR_OPENFONT, "Cannot open font topaz with size 8!", 0, "Cannot open font topaz with size 8!"},
    // A template without placeholders is copied unchanged.
    {ERR_MALFORMPAT1, "x", 1, "Malformed pattern! (ends with \"%%\")"},
    {ERR_MISSINGOPBRACK, "", 0, "Missing \"[\" after \"%%f\" in pattern!"},
    // Unknown, unused and out-of-range codes.
    {999, "", 0, "Unknown error code!"},
    {0, "", 0, "Unknown error code!"},
    {-5, "", 0, "Unknown error code!"},
    {1214, "", 0, "Unknown error code!"},
    {1407, "", 0, "Unknown error code!"},
    {1512, "", 0, "Unknown error code!"},
    {INT32_MAX, "", 0, "Unknown error code!"},
};

class ErrorMessages : public ::testing::TestWithParam<MessageCase> {
protected:
    // Drops registered user errors after each row. The row for 1512, the first user code, expects
    // the unknown text and depends on nothing being registered.
    void TearDown() override { FreeRuntimeSupport(); }
};

TEST_P(ErrorMessages, ExactText) {
    const MessageCase &c = GetParam();
    // The left side is a std::string, so this compares characters and not addresses. The code is
    // printed because several rows expect the same text.
    EXPECT_EQ(Message(c.code, c.arg, c.number), c.expected) << "code " << c.code;
}

INSTANTIATE_TEST_SUITE_P(Table, ErrorMessages, ::testing::ValuesIn(kMessageCases));

TEST(ErrorMessagesMore, VirtualNameIsWrittenBack) {
    // Formatting a file-part code replaces the stored argument with the linked name. That name
    // ends at the first '/' after '*', so "sub/dir.txt/x/app.vla" leaves just "sub".
    Message(ERR_READFILE, ":::chunk10:20*sub/dir.txt/x/app.vla", 0);
    EXPECT_STREQ(gErrorArgString, "sub");
}

TEST(ErrorMessagesMore, BufferIsCutAndTerminated) {
    // The argument store has its own limit, separate from the output buffer: 3000 characters go in
    // and 1023 remain.
    SetErrorArgString(std::string(3000, 'x').c_str());
    EXPECT_EQ(strlen(gErrorArgString), 1023u);
    char small[12];
    memset(small, '#', sizeof small);
    ErrorMessageText(ERR_UNKNOWNCMD, small, sizeof small);
    // Twelve bytes hold eleven characters and the terminator, so the text stops inside "command".
    // The '#' fill means the terminator must have been written by the call.
    EXPECT_STREQ(small, "Unknown com");
    ErrorMessageText(ERR_MEM, small, 0);  // nothing written, nothing overrun
    EXPECT_STREQ(small, "Unknown com");
}

TEST(ErrorMessagesMore, SetErrorArgNumberReturnsItsNumber) {
    EXPECT_EQ(SetErrorArgNumber(-42), -42);
    EXPECT_EQ(gErrorArgNumber, -42);
    // A null argument is stored as an empty string, so later readers of gErrorArgString still find
    // a valid string.
    SetErrorArgString(nullptr);
    EXPECT_STREQ(gErrorArgString, "");
}

// The steps depend on each other: codes are handed out in order of registration, so each expected
// number follows from the calls before it, and a registration added in the middle shifts all later
// codes.
TEST(UserErrors, CodesCountFrom1512AndTextsAreTemplates) {
    EXPECT_EQ(AddUserError("Plug-in failed on %s with %d!"), 1512);
    // The next free code is still unknown at this point; it gets a text only through the
    // AddUserError call that follows.
    EXPECT_EQ(Message(1513, "", 0), "Unknown error code!");
    EXPECT_EQ(AddUserError("Code %ld reached"), 1513);
    EXPECT_EQ(AddUserError("%s%s%n"), 1514);
    // One placeholder is filled per message and %s has priority, so %d stays visible although a
    // number was set.
    EXPECT_EQ(Message(1512, "scan", 7), "Plug-in failed on scan with %d!");
    EXPECT_EQ(Message(1513, "ignored", 7), "Code 7 reached");
    // Only the first placeholder is filled; the rest prints as it stands.
    EXPECT_EQ(Message(1514, "A", 0), "A%s%n");
    EXPECT_EQ(Message(1515, "", 0), "Unknown error code!");
    // Frees the registered texts and restarts the numbering, which is why the next registration
    // gets 1512 again. A null text still takes a code and gives an empty message.
    FreeRuntimeSupport();
    EXPECT_EQ(Message(1512, "", 0), "Unknown error code!");
    EXPECT_EQ(AddUserError(nullptr), 1512);
    EXPECT_EQ(Message(1512, "", 0), "");
    // Leaves no user code behind for other tests in the same process that expect 1512 to be
    // unknown.
    FreeRuntimeSupport();
}

TEST(ErrorTable, EveryCodeHasNameCatalogIdAndText) {
    std::set<int32_t> codes, ids;
    // Starting one below the base lets the first entry equal the base while the loop still demands
    // strictly rising codes.
    int32_t previous = VL_ERROR_BASE - 1;
    for (int32_t i = 0; i < gErrorTableSize; i++) {
        const vlErrorInfo &e = gErrorTable[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(strncmp(e.name, "ERR_", 4), 0);
        EXPECT_GT(e.code, previous);
        previous = e.code;
        EXPECT_LT(e.code, VL_FIRST_USER_ERROR);
        EXPECT_TRUE(codes.insert(e.code).second);
        // Compares addresses: the lookup must return the table's own entry, not an equal one
        // elsewhere.
        EXPECT_EQ(FindErrorInfo(e.code), &e);
        // These two codes take their whole message from the argument string, so they have neither
        // a template nor a catalog id. The continue keeps their null text away from strlen below.
        if (e.code == ERR_OPENFONT || e.code == ERR_ERRORCALLED) {
            EXPECT_EQ(e.catalogId, -1);
            EXPECT_EQ(e.text, nullptr);
            continue;
        }
        ASSERT_NE(e.text, nullptr);
        EXPECT_GT(strlen(e.text), 0u);
        EXPECT_GE(e.catalogId, 0);
        EXPECT_TRUE(ids.insert(e.catalogId).second) << "catalog id used twice: " << e.catalogId;
        // With no catalog loaded, CatalogText falls back to the built-in text, so a table entry
        // and its catalog id must lead to the same words.
        EXPECT_STREQ(CatalogText(e.catalogId), e.text);
        // Every message names its code's problem, never "Unknown error code!".
        if (e.code != ERR_UNKNOWN) {
            EXPECT_NE(Message(e.code, "arg", 1), "Unknown error code!");
        }
    }
    // 1000..1511 without the five unused codes.
    EXPECT_EQ(gErrorTableSize, 512 - 5);
    // Together with the rising order and the size of 507, these five gaps prove that every other
    // code from 1000 to 1511 has an entry.
    for (int32_t unused : {1214, 1249, 1406, 1407, 1408}) EXPECT_EQ(FindErrorInfo(unused), nullptr);
    // The texts of non-error ids do not collide with error catalog ids.
    for (int32_t id : {91, 92, 95, 97, 106, 108, 194, 195, 280, 287, 372, 402})
        EXPECT_EQ(ids.count(id), 0u) << id;
}

// Filling replaces a single placeholder, so a built-in text with two of them would show the second
// one raw to the user.
TEST(ErrorTable, PlaceholdersAreOfOneKindAndUsedOnce) {
    for (int32_t i = 0; i < gErrorTableSize; i++) {
        const char *t = gErrorTable[i].text;
        if (!t) continue;
        int strings = 0, numbers = 0, others = 0;
        for (const char *p = t; *p; p++) {
            if (*p != '%') continue;
            // Steps over both percent signs. Otherwise the second sign of "%%f" would be read as
            // the start of a placeholder and counted under others.
            if (p[1] == '%') { p++; continue; }
            if (p[1] == 's') strings++;
            else if (p[1] == 'd' || (p[1] == 'l' && p[2] == 'd')) numbers++;
            else others++;
        }
        EXPECT_LE(strings + numbers, 1) << gErrorTable[i].name;
        EXPECT_EQ(others, 0) << gErrorTable[i].name;
    }
}

TEST(ErrorTable, KnownTextsAndIds) {
    EXPECT_EQ(FindErrorInfo(ERR_MEM)->catalogId, 13);
    EXPECT_EQ(FindErrorInfo(ERR_READFILE)->catalogId, 3);
    EXPECT_EQ(FindErrorInfo(ERR_PERCENTFORMATSTR)->catalogId, 672);
    EXPECT_STREQ(FindErrorInfo(ERR_STACK)->text, "Stack overflow!");
    EXPECT_STREQ(FindErrorInfo(ERR_INISYNTAX)->text, "Syntax error in configuration file!");
    EXPECT_STREQ(CatalogText(MSG_DONE), "done");
    EXPECT_STREQ(CatalogText(MSG_FAILED), "failed");
    EXPECT_STREQ(CatalogText(MSG_UNKNOWNERROR), "Unknown error code!");
    // An id without a text gives null, not the unknown-error text, so callers of CatalogText have
    // to check for it.
    EXPECT_EQ(CatalogText(687), nullptr);
    EXPECT_EQ(CatalogText(-1), nullptr);
}

struct TemplateCase {
    const char *format;
    const char *text;
    int32_t number;
    const char *expected;
};

TEST(FillMessageTemplate, ByHand) {
    // The first %s wins even when a number placeholder comes earlier; without a %s the first %d or
    // %ld is filled. "%%" shrinks to "%" only when something is filled, so "100%%" alone stays as
    // it is. Inserted text is not scanned again: an argument of "%s%n" comes out unchanged.
    const TemplateCase cases[] = {
        {"plain", "x", 1, "plain"},
        {"a %s b", "X", 1, "a X b"},
        {"a %s b %s", "X", 1, "a X b %s"},
        {"%d and %s", "X", 4, "%d and X"},
        {"%ld/%d", "X", -12, "-12/%d"},
        {"100%% %s", "X", 0, "100% X"},
        {"100%%", "X", 0, "100%%"},
        {"%x %n %s", "S", 0, "%x %n S"},
        {"end %", "S", 0, "end %"},
        {"%s", "%s%n", 0, "%s%n"},
    };
    for (const TemplateCase &c : cases) {
        char buffer[64];
        FillMessageTemplate(c.format, c.text, c.number, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.expected) << c.format;
    }
    char tiny[4];
    // Four bytes take three characters and the terminator; the rest of the argument is dropped.
    FillMessageTemplate("%s", "abcdef", 0, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "abc");
}

}  // namespace

namespace {

// A text catalog (line n holds the text of id n) replaces the built-in texts
// only where its placeholders match them.
TEST(CatalogTexts, TranslatedWherePlaceholdersMatch) {
    std::string text;
    for (int id = 0; id < 700; id++) {
        if (id == 13) text += "Kein Speicher!";
        else if (id == 3) text += "Datei %s %s %n kaputt";
        else if (id == 36) text += "Unbekannter Befehl %s !";
        else if (id == 169) text += "Zahl erwartet in %s!";
        else if (id == 95) text += "fertig";
        // Written for every id, with or without a text, because the line number is the id.
        // Skipping the empty lines would move all later texts to wrong ids.
        text += "\n";
    }
    char *buffer = static_cast<char *>(AllocMemory(int32_t(text.size() + 8), 1));
    ASSERT_NE(buffer, nullptr);
    memcpy(buffer, text.data(), text.size());
    vlCatalog *catalog = ParseCatalogBuffer(buffer, int64_t(text.size()));
    ASSERT_NE(catalog, nullptr);
    gMessageCatalog = catalog;
    EXPECT_EQ(Message(ERR_MEM, "", 0), "Kein Speicher!");
    EXPECT_EQ(Message(ERR_UNKNOWNCMD, "Foo", 0), "Unbekannter Befehl Foo !");
    // The translation has two %s and a %n where the built-in text has one %s, so the built-in text
    // is used.
    EXPECT_EQ(Message(ERR_READFILE, "/a/b.txt", 0), "Cannot read file b.txt !");
    // Here the number of placeholders matches but not the kind: the translation wants a string
    // where the message supplies a number.
    EXPECT_EQ(Message(ERR_NUMEXPECTED, "", 2), "Number expected in argument 2!");
    EXPECT_EQ(Message(ERR_ARGS, "", 0), "Wrong arguments specified!");  // empty line: built-in
    EXPECT_STREQ(CatalogText(MSG_DONE), "fertig");
    // The global is cleared before the catalog is unloaded, so no lookup can reach a catalog that
    // is already gone. The last check then finds the built-in text again.
    gMessageCatalog = nullptr;
    UnloadCatalog(catalog);
    EXPECT_EQ(Message(ERR_MEM, "", 0), "Out of memory!");
}

}  // namespace
