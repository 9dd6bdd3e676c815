// Console requesters driven through a pipe, and the end of input as Cancel.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/linux/memory.h"
#include "platform/linux/requester.h"

namespace {

// A pipe whose write end receives the answers (then closes: end of input)
// and whose read end is the dialogue's input; the prompts go to a file.
class Console {
public:
    // All answers are written before anything reads them, on the same thread. They must therefore
    // fit into the pipe's own buffer, or the write would block for ever; the longest here is about
    // 3000 bytes.
    explicit Console(const std::string &answers) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        EXPECT_EQ(write(fds[1], answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
        // The reader sees the end of input only once no write end is open. Without this close, a
        // dialogue that runs out of answers would wait for ever.
        close(fds[1]);
        // The stream takes over the descriptor, so the fclose in the destructor closes the pipe's
        // read end too.
        in_ = fdopen(fds[0], "r");
        out_ = tmpfile();
    }
    ~Console() {
        fclose(in_);
        fclose(out_);
    }
    FILE *in() { return in_; }
    FILE *out() { return out_; }
    // Reads the file from its start each time, so the result is everything prompted so far. The
    // read leaves the position at the end, where further prompts would go.
    std::string Output() {
        fflush(out_);
        std::string text;
        rewind(out_);
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, out_)) > 0) text.append(buffer, n);
        return text;
    }

private:
    FILE *in_ = nullptr;
    FILE *out_ = nullptr;
};

struct MessageBoxCase {
    const char *buttons;
    const char *answers;
    int32_t result;
};

TEST(ConsoleRequester, MessageBoxButtons) {
    const MessageBoxCase cases[] = {
        {"Yes|No|Cancel", "1\n", 1},
        {"Yes|No|Cancel", "2\n", 2},
        {"Yes|No|Cancel", "3\n", 0},            // the last button gives 0
        {"Yes|No|Cancel", "", 0},               // closed input: cancel
        {"Yes|No|Cancel", "7\nx\n0\n2\n", 2},   // refused until a valid number
        {"Yes|No|Cancel", "9\n", 0},            // refused, then the input ends
        {"Yes|No|Cancel", " 2 \r\n", 2},
        {"Yes|No|Cancel", "2", 2},              // last line without a line end
        {"OK", "1\n", 0},                       // no '|': 0 at once
        {nullptr, "1\n", 0},
    };
    // Each case has its own pipe, so answers left unread (the "1" after "OK") do not reach the
    // next one. In the fifth case 7 is above the range, "x" is no number and 0 is below the range,
    // so the fourth line decides.
    for (const MessageBoxCase &c : cases) {
        Console console(c.answers);
        EXPECT_EQ(ConsoleMessageBox(console.in(), console.out(), "Save?", c.buttons), c.result)
            << (c.buttons ? c.buttons : "(none)") << " / " << c.answers;
    }
}

TEST(ConsoleRequester, MessageBoxPrompts) {
    // The 4 is one above the range and brings up the error; the 1 then ends the dialogue.
    Console console("4\n1\n");
    // The % signs must come out as written: the text is printed as data, not used as a format.
    EXPECT_EQ(ConsoleMessageBox(console.in(), console.out(), "Quit %s %d?", "Yes|No|Cancel"), 1);
    // After a wrong answer only the question is repeated, not the list of buttons.
    EXPECT_EQ(console.Output(),
              "Quit %s %d?\n(1) Yes\n(2) No\n(3) Cancel\nYour choice: "
              "Invalid choice. Valid choices between 1 and 3, try again.\nYour choice: ");
}

TEST(ConsoleRequester, OverlongAnswerDoesNotBecomeTheNextOne) {
    // A 3000-character line is one wrong answer, not three.
    std::string answers = std::string(3000, '2') + "\n3\n";
    Console console(answers);
    // The 3 picks the last button, which gives 0, but so would the end of input. The count of
    // error messages below is what shows that the long line was read as one answer.
    EXPECT_EQ(ConsoleMessageBox(console.in(), console.out(), "t", "A|B|C"), 0);
    std::string out = console.Output();
    size_t first = out.find("Invalid choice");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(out.find("Invalid choice", first + 1), std::string::npos);
}

TEST(ConsoleRequester, StringRequester) {
    char buffer[1024];
    {
        Console console("hello\n");
        EXPECT_EQ(ConsoleStringRequester(console.in(), console.out(), "Name", buffer, 0, 0), 1);
        EXPECT_STREQ(buffer, "hello");
        EXPECT_EQ(console.Output(), "Name: ");
    }
    {
        Console console("toolong\nok\n");
        // The last argument is the longest answer allowed: "toolong" has seven characters against
        // four and is refused, "ok" is taken.
        EXPECT_EQ(ConsoleStringRequester(console.in(), console.out(), "Name", buffer, 0, 4), 1);
        EXPECT_STREQ(buffer, "ok");
        EXPECT_NE(console.Output().find("String too long, 4 characters max. Try again.\n"), std::string::npos);
    }
    {
        Console console("12a\n\n");
        // With 3 only digits pass, so "12a" is refused. The empty line after it is a valid answer
        // and returns 1 with an empty string; it does not cancel, as it does in the list and file
        // dialogues.
        EXPECT_EQ(ConsoleStringRequester(console.in(), console.out(), "Age", buffer, 3, 0), 1);
        EXPECT_STREQ(buffer, "");
        EXPECT_NE(console.Output().find("Only numbers accepted, try again."), std::string::npos);
    }
    {
        Console console("");
        // A known text in the buffer shows that the end of input leaves the caller's string alone.
        strcpy(buffer, "unchanged");
        EXPECT_EQ(ConsoleStringRequester(console.in(), console.out(), "Name", buffer, 0, 0), 0);
        EXPECT_STREQ(buffer, "unchanged");
    }
}

TEST(ConsoleRequester, ListChoice) {
    // Each entry ends with a NUL, and the one the compiler adds to the literal is the empty entry
    // that ends the list.
    const char entries[] = "red\0green\0blue\0";
    struct {
        const char *answers;
        int32_t index;
    } cases[] = {{"2\n", 1}, {"\n", -1}, {"", -1}, {"4\n3\n", 2}, {"0\n", -1}};
    // The entries are shown from 1 but the result counts from 0: "2" gives 1. With "4" then "3",
    // the first is past the three entries and the second gives 2.
    for (const auto &c : cases) {
        Console console(c.answers);
        EXPECT_EQ(ConsoleListChoice(console.in(), console.out(), "Colour", entries), c.index) << c.answers;
    }
    // The index is not looked at here, only what was printed.
    Console console("1\n");
    ConsoleListChoice(console.in(), console.out(), "Colour", entries);
    EXPECT_EQ(console.Output(), "Colour\n(1) red\n(2) green\n(3) blue\nYour choice: ");
}

TEST(ConsoleRequester, ColorRequester) {
    struct {
        const char *answers;
        int32_t color;
    } cases[] = {
        {"#FF8000\n", 0xFF8000},
        {"FF8000\n#FF8000\n", 0xFF8000},  // without '#' refused
        {"#F80\n", -1},                    // three digits refused, then the input ends
        {"#GG0000\n#00ff00\n", 0x00FF00},
        {"\n", -1},
        {"", -1},
    };
    // -1 lies outside 0 to 0xFFFFFF, so it cannot be mistaken for a colour. Hex digits are taken
    // in either case, and "#GG0000" has the right length but is still refused.
    for (const auto &c : cases) {
        Console console(c.answers);
        EXPECT_EQ(ConsoleColorRequester(console.in(), console.out()), c.color) << c.answers;
    }
    // Each answer breaks one rule: the first has six digits but no '#', the second has the '#' but
    // only three digits. Both messages must therefore appear.
    Console console("FF8000\n#F80\n");
    ConsoleColorRequester(console.in(), console.out());
    std::string out = console.Output();
    EXPECT_NE(out.find("Error. Color must be prefixed with a '#' character."), std::string::npos);
    EXPECT_NE(out.find("Error. Color must use be 6 characters (two per red, green, blue)."), std::string::npos);
}

TEST(ConsoleRequester, FontRequester) {
    vlFontRequestResult result{};
    {
        // A bad size is asked for again on its own; the name already given is kept, so "12" is
        // read as the size.
        Console console("Sans Serif\nbig\n12\n");
        ConsoleFontRequester(console.in(), console.out(), &result);
        EXPECT_STREQ(result.name, "Sans Serif");
        EXPECT_EQ(result.size, 12);
        EXPECT_NE(console.Output().find("Error. Invalid size specified."), std::string::npos);
    }
    for (const char *answers : {"\n", "", "Sans\n"}) {
        Console console(answers);
        // The old name has to be cleared on a cancel, since an empty name is what tells the
        // caller. This holds for "Sans" too, where the input ends only at the size.
        strcpy(result.name, "old");
        ConsoleFontRequester(console.in(), console.out(), &result);
        EXPECT_STREQ(result.name, "") << answers;
    }
}

// Gives each test a new folder that holds one existing file, for the questions about what is
// already there.
class ConsolePathTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vl_requester_XXXXXX";
        // mkdtemp writes the final name over the X's, so the pattern must be a writable array and
        // is copied to dir_ only afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        file_ = dir_ + "/present.txt";
        FILE *f = fopen(file_.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }
    void TearDown() override {
        // rmdir removes only an empty folder, so the file goes first. A test that creates further
        // files has to delete them itself, or the folder stays behind.
        unlink(file_.c_str());
        rmdir(dir_.c_str());
    }
    std::string dir_, file_;
};

TEST_F(ConsolePathTest, SaveModeAcceptsNewNameAndAsksBeforeOverwriting) {
    // Only a name: the requester hands back the path without creating the file, so it is still new
    // in the second block.
    std::string fresh = dir_ + "/new.txt";
    {
        Console console(fresh + "\n");
        vlFileRequestResult r{};
        EXPECT_EQ(ConsoleFileRequester(console.in(), console.out(), "Save as", FILEREQ_SAVE, &r), 1);
        EXPECT_STREQ(r.directory, dir_.c_str());
        EXPECT_STREQ(r.files, "new.txt");
        EXPECT_EQ(r.count, 1);
        EXPECT_EQ(r.ok, 1);
        EXPECT_EQ(console.Output(), "Save as: ");
        FreeMemory(r.directory);
        FreeMemory(r.files);
    }
    {
        // "n" leads back to the question for a name, not to a cancel, so the third line is read as
        // a new file name.
        Console console(file_ + "\nn\n" + fresh + "\n");
        vlFileRequestResult r{};
        EXPECT_EQ(ConsoleFileRequester(console.in(), console.out(), "Save as", FILEREQ_SAVE, &r), 1);
        EXPECT_STREQ(r.files, "new.txt");
        EXPECT_NE(console.Output().find(file_ + " does already exist. Overwrite? (y/n) "), std::string::npos);
        FreeMemory(r.directory);
        FreeMemory(r.files);
    }
    {
        // A capital Y counts as yes.
        Console console(file_ + "\nY\n");
        vlFileRequestResult r{};
        EXPECT_EQ(ConsoleFileRequester(console.in(), console.out(), "Save as", FILEREQ_SAVE, &r), 1);
        EXPECT_STREQ(r.files, "present.txt");
        FreeMemory(r.directory);
        FreeMemory(r.files);
    }
    {
        // The overwrite question at the end of input cancels.
        Console console(file_ + "\n");
        vlFileRequestResult r{};
        EXPECT_EQ(ConsoleFileRequester(console.in(), console.out(), "Save as", FILEREQ_SAVE, &r), 0);
        EXPECT_EQ(r.ok, 0);
        // A cancel hands out no strings, so there is nothing to free here.
        EXPECT_EQ(r.files, nullptr);
    }
}

TEST_F(ConsolePathTest, OpenModeChecksExistenceAndKind) {
    std::string missing = dir_ + "/missing.txt";
    // The answers go through both refusals in turn, a name that does not exist and then a folder,
    // before the file is accepted.
    Console console(missing + "\n" + dir_ + "\n" + file_ + "\n");
    vlFileRequestResult r{};
    EXPECT_EQ(ConsoleFileRequester(console.in(), console.out(), "Open", FILEREQ_OPEN, &r), 1);
    EXPECT_STREQ(r.files, "present.txt");
    std::string out = console.Output();
    EXPECT_NE(out.find(missing + " does not exist, try again.\n"), std::string::npos);
    EXPECT_NE(out.find(dir_ + " is a directory, try again.\n"), std::string::npos);
    FreeMemory(r.directory);
    FreeMemory(r.files);

    // An empty line cancels just as the end of input does.
    for (const char *answers : {"\n", ""}) {
        Console cancel(answers);
        vlFileRequestResult c{};
        EXPECT_EQ(ConsoleFileRequester(cancel.in(), cancel.out(), "Open", FILEREQ_OPEN, &c), 0);
        EXPECT_EQ(c.ok, 0);
    }
}

TEST_F(ConsolePathTest, PathRequesterWantsADirectory) {
    // The reverse of the file dialogue: the existing file is refused and the folder is taken.
    Console console(file_ + "\n" + dir_ + "\n");
    char *path = nullptr;
    EXPECT_EQ(ConsolePathRequester(console.in(), console.out(), "Folder", FILEREQ_OPEN, &path), 1);
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(path, dir_.c_str());
    EXPECT_NE(console.Output().find(file_ + " is not a directory, try again.\n"), std::string::npos);
    FreeMemory(path);

    Console cancel("");
    EXPECT_EQ(ConsolePathRequester(cancel.in(), cancel.out(), "Folder", FILEREQ_OPEN, &path), 0);
    // The path must be null after a cancel, not the folder of the dialogue before, which has been
    // freed.
    EXPECT_EQ(path, nullptr);
}

TEST(Requester, PatternsForAllFiles) {
    EXPECT_EQ(EffectivePattern(nullptr), nullptr);
    EXPECT_EQ(EffectivePattern(""), nullptr);
    // Null stands for no filter. "*.png" gives it as well, as does "#?"; the list of plain endings
    // below is passed on unchanged.
    EXPECT_EQ(EffectivePattern("*.png"), nullptr);
    EXPECT_EQ(EffectivePattern("#?"), nullptr);
    EXPECT_STREQ(EffectivePattern("png|jpg"), "png|jpg");
}

// The operations use standard input and output when GTK is absent: a
// message box whose input is closed gives 0 at once.
TEST(Requester, MessageBoxOnClosedStandardInput) {
    // Keeps the real standard input, which is put back at the end for the tests that follow.
    int saved = dup(0);
    int null = open("/dev/null", O_RDONLY);
    ASSERT_GE(null, 0);
    dup2(null, 0);
    close(null);
    // stdin may still carry an end-of-file mark from earlier reads, so it is cleared to make the
    // stream read the new descriptor.
    clearerr(stdin);
    EXPECT_EQ(ShowMessageBox("ValloriumPlayer", "Continue?", "Yes|No|Cancel", MSGBOX_ICON_QUESTION), 0);
    // Starts at a value no button gives, so that the 0 below must have been written by the call.
    int32_t choice = -5;
    EXPECT_EQ(RequestSystemChoice("t", "Continue?", "Yes|No", 0, &choice), 0);
    EXPECT_EQ(choice, 0);
    char buffer[64];
    EXPECT_EQ(RequestString("t", "Name", "", buffer, 0, 0, 0), ERR_USERABORT);
    int32_t colour = 5;
    // The call itself succeeds with 0, and the cancel shows only in the colour, -1. RequestString
    // above reports it through its return value instead.
    EXPECT_EQ(RequestColor("t", -1, &colour), 0);
    EXPECT_EQ(colour, -1);
    dup2(saved, 0);
    close(saved);
    // The reads above ran into the end of /dev/null; without this, the mark they left could end
    // later reads of the restored input at once.
    clearerr(stdin);
}

}  // namespace
