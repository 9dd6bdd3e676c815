// The host tables as a plug-in uses them: commands of the test plug-in (C,
// built like any plug-in) call the slots, a script-side call reads their
// results. The zlib, libjpeg and FreeType slots are checked against
// independent tools: python3's zlib, djpeg and fc-query.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "runtime/core/applet.h"
#include "runtime/core/errors.h"
#include "runtime/core/object_registry.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/plugins/plugin_manager.h"
#include "runtime/plugins/plugin_tables.h"
#include "runtime/plugins/tests/support/plugin_folder.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_state.h"

namespace {

// A value handed to a command: a number, a string or a table.
struct Arg {
    enum Kind { NUMBER, STRING, TABLE } kind;
    double number = 0;
    std::string text;
    // The constructors are implicit so that a braced list such as {"text", 2} becomes a vector of
    // Arg. The int overload keeps a literal 0 from being ambiguous between double and const char
    // *.
    Arg(double n) : kind(NUMBER), number(n) {}
    Arg(int n) : kind(NUMBER), number(n) {}
    Arg(const char *s) : kind(STRING), text(s) {}
    Arg(std::string s) : kind(STRING), text(std::move(s)) {}
    // Starts as the number 0 and then changes the kind, so number and text mean nothing here; Call
    // pushes a new empty table for it.
    static Arg Table() { Arg a(0); a.kind = TABLE; return a; }
};

// The output of a command-line tool (no shell: fixed words only).
std::string Tool(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    // A tool that cannot be started gives an empty string, and so does one that prints nothing;
    // the exit status is dropped below. Callers therefore check the text itself.
    if (p == nullptr) return out;
    char buffer[4096];
    // Each block is appended by its byte count, not as a C string, so NUL bytes in zlib output
    // survive.
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

class HostSlots : public ::testing::Test {
protected:
    // One state and one loaded testlib serve the whole suite, so each test must leave the VM stack
    // as it found it. The plug-in has to be in the folder before the scan, and the scan has to
    // come before the set-up that gives the state its commands.
    static void SetUpTestSuite() {
        folder_ = new PluginFolder();
        ASSERT_TRUE(folder_->Install("testlib", "Testlib.vlp"));
        state_ = VmOpen();
        // The scan reports each load on stdout; the capture keeps that out of the test output and
        // its text is dropped.
        testing::internal::CaptureStdout();
        ScanPlugins(folder_->ProgramPath().c_str(), nullptr);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(SetupLoadedPlugins(state_), 0);
    }
    static void TearDownTestSuite() {
        // The libraries are freed while the state is still open. The plug-ins are unloaded only
        // after VmClose, because until then the state refers to command functions that lie in
        // their code.
        FreePluginLibraries(state_);
        FreeRuntimeSupport();
        VmClose(state_);
        FreePlugins();
        FreeObjectRegistry();
        delete folder_;
    }
    // testlib.<command>(args): the error code; the results (as strings) in *out.
    static int32_t Call(const char *command, const std::vector<Arg> &args, std::vector<std::string> *out) {
        // Everything above base belongs to this call: the results are read from base + 1 on, and
        // the stack is cut back to base at the end.
        const int32_t base = VmGetTop(state_);
        VmPushString(state_, "testlib");
        VmGetTable(state_, VM_GLOBALS_INDEX);
        VmPushString(state_, command);
        VmGetTable(state_, -2);
        // The stack holds the testlib table and the command's function here. Removing the table
        // leaves the function directly below its arguments, as the call needs it.
        VmRemove(state_, -2);
        for (const Arg &a : args) {
            if (a.kind == Arg::NUMBER) VmPushNumber(state_, a.number);
            else if (a.kind == Arg::STRING) VmPushBytes(state_, a.text.data(), a.text.size());
            else VmNewTable(state_);
        }
        // The result count -1 keeps however many values the command returns, for instance four
        // from splitchunk and three from a successful jpegpixels.
        const int32_t e = VmPCall(state_, static_cast<int32_t>(args.size()), -1, 0);
        // After an error nothing is read, so *out stays as the caller passed it;
        // UserErrorsAndRaisedErrors relies on that.
        for (int32_t i = base + 1; e == 0 && i <= VmGetTop(state_); i++) {
            if (VmType(state_, i) == VM_TNIL) {
                out->push_back("<nil>");
                continue;
            }
            // Text and length are taken together because a result may hold NUL bytes, as deflated
            // data and pixels do.
            size_t length = VmStringLength(state_, i);
            const char *text = VmToString(state_, i);
            out->push_back(std::string(text, length));
        }
        VmSetTop(state_, base);
        return e;
    }
    // For calls that must succeed. A failure is reported with the command's name and an empty
    // vector comes back, so a following .at(0) throws instead of reading past the end.
    static std::vector<std::string> Results(const char *command, const std::vector<Arg> &args) {
        std::vector<std::string> out;
        EXPECT_EQ(Call(command, args, &out), 0) << command;
        return out;
    }
    static std::string Message(vlErrorCode code) {
        char text[256];
        ErrorMessageText(code, text, sizeof text);
        return text;
    }

    static PluginFolder *folder_;
    static vlVmState *state_;
};
PluginFolder *HostSlots::folder_ = nullptr;
vlVmState *HostSlots::state_ = nullptr;

// A name of the form ":::chunk<offset>:<size>*<name>/<text>" is split at the first slash after the
// star; any other name is handed back whole with -1 for offset and size.
TEST_F(HostSlots, SplitChunkName) {
    struct Case {
        const char *name;
        int size;
        std::vector<std::string> results;  // result, offset, size, text
    };
    // In the first row "120:34*pic.png//tmp/applet.vla" gives offset 120, size 34 and, after the
    // first slash, "/tmp/applet.vla". A text that does not fit still yields the numbers:
    // "0123456789" needs 11 bytes with its NUL, so size 10 gives result 0 but offset 1 and size 2.
    // The overlong offset in the last row stops at the largest signed 64-bit value, shown with 14
    // digits.
    const Case cases[] = {
        {":::chunk120:34*pic.png//tmp/applet.vla", 64, {"1", "120", "34", "/tmp/applet.vla"}},
        {":::chunk0:0*x/y", 2, {"1", "0", "0", "y"}},
        {":::chunk7", 8, {"1", "7", "0", ""}},
        {"plain/name.txt", 64, {"1", "-1", "-1", "plain/name.txt"}},
        // The text must be shorter than the buffer.
        {"abcdefghij", 10, {"0", "-1", "-1", ""}},
        {"abcdefghi", 10, {"1", "-1", "-1", "abcdefghi"}},
        {":::chunk1:2*n/0123456789", 10, {"0", "1", "2", ""}},
        {"", 0, {"0", "-1", "-1", ""}},
        {":::chunk99999999999999999999:5*n/f", 8, {"1", "9.2233720368548e+18", "5", "f"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Results("splitchunk", {c.name, c.size}), c.results);
    }
}

TEST_F(HostSlots, UserErrorsAndRaisedErrors) {
    // Each new text gets the next free code, so another adderror call earlier in this suite would
    // shift both expected numbers.
    EXPECT_EQ(Results("adderror", {"The plug-in's own failure"}), std::vector<std::string>{"1512"});
    EXPECT_EQ(Message(1512), "The plug-in's own failure");
    EXPECT_EQ(Results("adderror", {"Another"}), std::vector<std::string>{"1513"});
    // HostRaiseError and the argument readers unwind through the plug-in's
    // C frames to the protected call.
    std::vector<std::string> out;
    EXPECT_EQ(Call("raise", {1055}, &out), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("argstring", {Arg::Table()}, &out), ERR_STREXPECTED);
    // The text names the argument of the failure just raised, so it is read before the next
    // failing call.
    EXPECT_EQ(Message(ERR_STREXPECTED), "String expected in argument 1!");
    // A wrong type and an absent argument, as in the next call, end in the same error.
    EXPECT_EQ(Call("add", {1, Arg::Table()}, &out), ERR_NUMEXPECTED);
    EXPECT_EQ(Call("add", {1}, &out), ERR_NUMEXPECTED);
    EXPECT_TRUE(out.empty());
    // The machine goes on as before.
    EXPECT_EQ(Results("argstring", {"still here"}), std::vector<std::string>{"still here"});
    // A numeric string counts as a number for the reader: "40" and 2 add up to 42.
    EXPECT_EQ(Results("add", {Arg("40"), 2}), std::vector<std::string>{"42"});
}

TEST_F(HostSlots, DateTextHasTheFullYear) {
    const std::string date = Results("date", {}).at(0);
    EXPECT_TRUE(HasShape(date, "99-Aaa-9999 99:99:99")) << date;
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    // "99-Aaa-" takes seven characters, so the four digits of the year start at index 7. tm_year
    // counts from 1900.
    EXPECT_EQ(date.substr(7, 4), std::to_string(local.tm_year + 1900));
}

TEST_F(HostSlots, ZlibSlotsAgreeWithPython) {
    std::string text;
    // Since 7919 and 1000 share no factor, the numbers run 0, 919, 838 and so on through all
    // thousand values before they repeat. The lines differ, yet share enough text to shrink well.
    for (int i = 0; i < 2000; i++) text += "line " + std::to_string(i * 7919 % 1000) + " of the plug-in's zlib test\n";
    const std::string deflated = Results("deflate", {text}).at(0);
    // Data merely stored in a zlib wrapper would be slightly longer than the input, so this bound
    // shows that it was really compressed.
    EXPECT_LT(deflated.size(), text.size() / 3);
    ASSERT_TRUE(WriteWholeFile(folder_->Path("deflated.z"), deflated));
    // The script reads the file named by sys.argv[1], which is the path appended after the closing
    // quote. Going through a file keeps the binary data off the command line.
    const std::string python = "/usr/bin/python3 -c \"import sys,zlib; "
                               "sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1],'rb').read()))\" ";
    EXPECT_EQ(Tool(python + folder_->Path("deflated.z")), text);

    ASSERT_TRUE(WriteWholeFile(folder_->Path("plain.txt"), text));
    const std::string compress = "/usr/bin/python3 -c \"import sys,zlib; "
                                 "sys.stdout.buffer.write(zlib.compress(open(sys.argv[1],'rb').read(), 6))\" ";
    const std::string byPython = Tool(compress + folder_->Path("plain.txt"));
    // An empty string here means that python3 did not run, which would make the inflate checks
    // below meaningless.
    ASSERT_FALSE(byPython.empty());
    EXPECT_EQ(Results("inflate", {byPython}).at(0), text);
    // Damaged data: no result, no crash.
    EXPECT_EQ(Results("inflate", {byPython.substr(0, byPython.size() / 2)}), std::vector<std::string>{"<nil>"});
    // This fails at the two-byte zlib header, whereas the halved stream above has a good header
    // and lacks its end.
    EXPECT_EQ(Results("inflate", {"not zlib at all"}), std::vector<std::string>{"<nil>"});
}

TEST_F(HostSlots, JpegSlotsDecodeLikeDjpeg) {
    const std::string jpeg = folder_->Path("picture.jpg"), ppm = folder_->Path("picture.ppm");
    // Neither 37 nor 23 is a multiple of 8, so the decoder also has to crop the partly filled
    // blocks at the right and lower edges.
    ASSERT_EQ(system(("/usr/bin/convert -size 37x23 gradient:red-blue -quality 85 " + jpeg).c_str()), 0);
    ASSERT_EQ(system(("djpeg -pnm -outfile " + ppm + " " + jpeg).c_str()), 0);
    // The PPM's header "P6\n37 23\n255\n", then the pixels.
    const std::string reference = ReadWholeFile(ppm);
    const std::string header = "P6\n37 23\n255\n";
    ASSERT_EQ(reference.compare(0, header.size(), header), 0) << reference.substr(0, 20);
    const std::vector<std::string> out = Results("jpegpixels", {jpeg});
    // A failed decode returns a single nil, so the count is asserted before the entries are
    // indexed.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], "37");
    EXPECT_EQ(out[1], "23");
    // A byte-for-byte match needs rows of packed RGB without padding: 37 * 23 * 3 = 2553 bytes.
    EXPECT_EQ(out[2], reference.substr(header.size()));
    // Not a JPEG, a cut one, a missing file: nil.
    const std::string bytes = ReadWholeFile(jpeg);
    // Forty bytes end inside the headers, before any picture data.
    ASSERT_TRUE(WriteWholeFile(folder_->Path("cut.jpg"), bytes.substr(0, 40)));
    EXPECT_EQ(Results("jpegpixels", {folder_->Path("cut.jpg")}), std::vector<std::string>{"<nil>"});
    EXPECT_EQ(Results("jpegpixels", {folder_->Path("picture.ppm")}), std::vector<std::string>{"<nil>"});
    EXPECT_EQ(Results("jpegpixels", {folder_->Path("missing.jpg")}), std::vector<std::string>{"<nil>"});
}

TEST_F(HostSlots, FreeTypeSlotsNameTheFamilyFcQueryNames) {
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // The format has no newline, so the output can be compared with the slot's answer as it is.
    const std::string family = Tool("fc-query -f '%{family}' " + font);
    ASSERT_FALSE(family.empty());
    EXPECT_EQ(Results("fontfamily", {font}), std::vector<std::string>{family});
    // The file exists and can be read but is a shared object, so the refusal comes from its
    // content.
    EXPECT_EQ(Results("fontfamily", {folder_->Path("Testlib.vlp")}), std::vector<std::string>{"<nil>"});
}

TEST_F(HostSlots, AppletInfoTags) {
    auto record = std::make_unique<vlAppletRecord>();
    snprintf(record->info[0], sizeof record->info[0], "First");
    snprintf(record->info[4], sizeof record->info[4], "Fifth");
    SetRunRecords(record.get(), nullptr);
    const char *first = nullptr, *fifth = nullptr;
    // Tag 26 + n asks for info[n] and its value is the address of the pointer to fill; 25 has its
    // value overwritten, and 0 ends the list. The count of 4 covers 25, 26, 30 and 27, the last
    // despite its null address, while 7 is passed over.
    vlPluginTag tags[] = {{25, 99}, {7, 0}, {26, reinterpret_cast<vlPluginWord>(&first)},
                          {30, reinterpret_cast<vlPluginWord>(&fifth)}, {27, 0}, {0, 0}};
    EXPECT_EQ(gPluginSystemTable.HostGetAppletInfo(tags), 4);
    EXPECT_EQ(tags[0].value, 0u);
    EXPECT_STREQ(first, "First");
    EXPECT_STREQ(fifth, "Fifth");
    // The record dies with this test, so the run must let go of it first. Without a record the
    // slot stores an empty string, not null, and still counts the three tags from index 2 on.
    SetRunRecords(nullptr, nullptr);
    EXPECT_EQ(gPluginSystemTable.HostGetAppletInfo(tags + 2), 3);
    EXPECT_STREQ(first, "");
}

TEST_F(HostSlots, FileEntriesOfTheDosTable) {
    PluginFolder folder;
    // A folder of its own is used because the listing below must hold exactly this one file.
    ASSERT_TRUE(WriteWholeFile(folder.Path("seven.txt"), "1234567"));
    const vlDosTable &dos = gPluginDosTable;
    vlLock *lock = dos.OpenLock(folder.dir().c_str(), 0);
    ASSERT_NE(lock, nullptr);
    vlPluginFileEntry entry{};
    // The marker shows that examining a lock leaves this field alone.
    entry.unused = 77;
    EXPECT_EQ(dos.HostExamineLock(lock, &entry), 1);
    EXPECT_EQ(entry.unused, 77u);
    EXPECT_EQ(entry.isDirectory, 1u);
    std::vector<std::string> names;
    while (dos.HostNextDirEntry(lock, 0, &entry)) {
        names.push_back(entry.name);
        if (names.back() == "seven.txt") {
            EXPECT_EQ(entry.isDirectory, 0u);
            EXPECT_EQ(entry.size, 7u);
        }
    }
    // The exact match also shows that "." and ".." are not reported.
    EXPECT_EQ(names, std::vector<std::string>{"seven.txt"});
    dos.FreeLock(lock);
    vlFileHandle *file = dos.OpenFileHandle(folder.Path("seven.txt").c_str(), 0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(dos.HostSeek(file, 5, 1), 0);
    // After the seek by 5 from the start, the next character is index 5 of "1234567", which is
    // '6'.
    EXPECT_EQ(dos.GetFileChar(file), '6');
    EXPECT_EQ(dos.CloseFileHandle(file), 1);
}

TEST_F(HostSlots, ArgumentReadersFillThePluginsPairs) {
    // The readers below use the absolute indices 1 to 3, so the stack must be empty at this point.
    VmPushNumber(state_, 41.9);
    VmPushLightUserdata(state_, state_);
    VmPushNil(state_);
    vlPluginNumberOrNil number{};
    EXPECT_EQ(gPluginVmApiTable.HostGetArgNumberOrNil(state_, 1, &number), 0u);
    // The fraction is cut off, not rounded: 41.9 gives 41. For the nil at index 3 the flag is 1
    // and the old 41 is overwritten with 0.
    EXPECT_EQ(number.value, 41u);
    EXPECT_EQ(gPluginVmApiTable.HostGetArgNumberOrNil(state_, 3, &number), 1u);
    EXPECT_EQ(number.value, 0u);
    vlPluginObjectRef ref{};
    // Light userdata comes back as the pointer with id 0, while a number comes back as a null
    // pointer with the number as id.
    EXPECT_EQ(gPluginVmApiTable.HostGetArgObjectRef(state_, 2, &ref), state_);
    EXPECT_EQ(ref.id, 0);
    EXPECT_EQ(gPluginVmApiTable.HostGetArgObjectRef(state_, 1, &ref), nullptr);
    EXPECT_EQ(ref.id, 41);
    VmSetTop(state_, 0);
}

// What the tables hold for services whose library is not built: failures.
TEST_F(HostSlots, UnbuiltServicesAnswerTheirFailure) {
    int32_t w = 1, h = 1, a = 1;
    EXPECT_EQ(gPluginGraphicsTable.HostGetPictureInfo("x.png", &w, &h, &a), 0);
    EXPECT_EQ(gPluginGraphicsTable.HostLoadPicture("x.png", 0, &w, &h, &a), nullptr);
    vlPluginObjectRef brush{1, nullptr};
    vlBrushLockInfo lock{};
    EXPECT_EQ(gPluginGraphicsTable.HostLockBrush(&brush, 0, &lock), 0u);
    EXPECT_EQ(gPluginGraphicsTable.HostCreateBrush(state_, &brush, 4, 4, nullptr), ERR_UNIMPLCMD);
    EXPECT_EQ(gPluginGraphicsTable.HostAttachSatellite(1, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(gPluginSoundTable.HostGetSampleData(&brush, 1, 0, nullptr), nullptr);
    EXPECT_EQ(gPluginFontTable.FindFontFile("Vera", nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(gPluginBuiltinFontTable.faces[0], nullptr);
    // Without an event library no event type is registered.
    EXPECT_EQ(gPluginSystemTable.HostRegisterEventType("OnSomething", nullptr), 0);
    // The buffer starts non-empty, so the empty string can only come from the slot writing to it.
    char path[16] = "x";
    gPluginDosTable.GetCurrentDirPath(path, sizeof path);
    EXPECT_STREQ(path, "");
    EXPECT_EQ(gPluginBase.version, 5u);
    EXPECT_EQ(gPluginBase.revision, 3u);
    EXPECT_EQ(gPluginBase.vm, &gPluginVmApiTable);
}

}  // namespace
