// The command line and the ".ini" file into the run settings: a table of
// {arguments, configuration text} -> settings, flags or error.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/run_globals.h"
#include "platform/linux/memory.h"
#include "runtime/core/cmdline.h"
#include "runtime/core/cmdline_number.h"
#include "runtime/core/linked_files.h"
#include "runtime/core/runtime_tags.h"

namespace {

// One run's input and result. The settings and display are unset until Start fills them; the user
// arguments and the linked files belong to the run until Finish frees them.
struct StartRun {
    vlRunSettings settings;
    vlDisplaySettings display;
    vlLinkedFile *linked = nullptr;
    vlErrorCode error = 0;
};

std::string UserArgs(const vlRunSettings &s) {
    std::string out;
    for (const vlUserArgument *a = s.userArguments; a; a = a->next)
        out += std::string(a->name) + "=" + (a->value ? a->value : "<none>") + ";";
    return out;
}

// Gives a test its own directory with the script's path in it. A Start must be paired with a
// Finish before the same run is started again, because Start zeroes the settings and with them the
// pointer to the user arguments.
class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/vl_cmdline_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        script = dir + "/game.vla";
        // A global that outlives the test before, so it is cleared here.
        gQuietFlag = 0;
    }
    void TearDown() override {
        FreeStartupOptions();
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    void WriteFile(const std::string &path, const std::string &text) {
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    // "@" in the arguments stands for the script's path; ini == nullptr: no file.
    void Start(StartRun &run, std::vector<std::string> args, const char *ini) {
        // Zeroing comes before the defaults; the other way round it would wipe them.
        memset(&run.settings, 0, sizeof run.settings);
        SetDisplaySettingDefaults(&run.display);
        SetRunSettingDefaults(&run.settings);
        ResetStartupOptions();
        std::string iniPath = dir + "/game.ini";
        // The directory is shared by the rows of a table, so a file left by the row before must
        // go, or a row without one would read it.
        remove(iniPath.c_str());
        if (ini) WriteFile(iniPath, ini);
        // Stands for argv[0], the program's name.
        std::vector<std::string> storage = {"ValloriumPlayer"};
        for (auto &a : args) storage.push_back(a == "@" ? script : a);
        std::vector<char *> argv;
        // The pointers are taken after the last push_back, because growing the vector moves the
        // strings and would leave earlier pointers dangling.
        for (auto &s : storage) argv.push_back(&s[0]);
        // The closing null that main also receives; the count passed below leaves it out.
        argv.push_back(nullptr);
        run.error = ReadStartupOptions(&run.settings, &run.display, &run.linked, int(storage.size()),
                                       argv.data());
    }
    void Finish(StartRun &run) {
        FreeUserArguments(&run.settings);
        while (run.linked) {
            // The link is read before its node is freed. The loop ends with a null list, so the
            // run can be used again.
            vlLinkedFile *next = run.linked->next;
            FreeMemory(run.linked);
            run.linked = next;
        }
    }
    std::string dir, script;
};

// One row of the table. A row that expects an error has no check, as its settings are not
// compared.
struct Case {
    const char *what;
    std::vector<std::string> args;
    // Not owned: the text must live as long as the table.
    const char *ini;
    vlErrorCode error;
    std::function<void(const StartRun &)> check;
};

const std::vector<Case> &Cases() {
    // Static because the table keeps pointers into them. A key of 127 characters is the longest
    // accepted and one of 128 is a syntax error.
    static const std::string longKey = std::string(128, 'k') + "=1\n";
    static const std::string key127 = std::string(127, 'k') + "=1\n";
    static const std::vector<Case> cases = {
        {"script only", {"@"}, nullptr, 0,
         [](const StartRun &r) {
             EXPECT_EQ(r.display.displayMode, 0);
             // -1 means that no width was given.
             EXPECT_EQ(r.display.screenWidth, -1);
             // The same bit is set in both rows below that name linux in their exetype.
             EXPECT_EQ(r.settings.executableTypes, 0x200);
             EXPECT_EQ(r.settings.quiet, 0);
             EXPECT_EQ(UserArgs(r.settings), "");
         }},
        {"nothing to run", {}, nullptr, ERR_USERABORT, nullptr},
        {"nothing to run, options only", {"-quiet"}, nullptr, ERR_USERABORT, nullptr},
        {"display options", {"-window", "-BorderLess", "-scrwidth", "640", "-scrheight", "$1E0", "-depth", "%11000", "@"},
         nullptr, 0,
         [](const StartRun &r) {
             // Option names match without regard to case. Numbers may be decimal, hexadecimal with
             // "$" or binary with "%": $1E0 is 480 and %11000 is 24.
             EXPECT_EQ(r.display.displayMode, DISPMODE_WINDOW);
             EXPECT_EQ(r.display.displayFlags, DISPFLAG_BORDERLESS);
             EXPECT_EQ(r.display.screenWidth, 640);
             EXPECT_EQ(r.display.screenHeight, 480);
             EXPECT_EQ(r.display.depth, 24);
         }},
        {"all display flags", {"-sizeable", "-fixed", "-nohide", "-hidepointer", "-nomodeswitch", "-keepproportions",
                               "-fitscale", "-hidetitlebar", "@"},
         nullptr, 0,
         [](const StartRun &r) {
             // Seven of the eight options are bits in the flags word; hiding the title bar has a
             // field of its own.
             EXPECT_EQ(r.display.displayFlags, 0x2u | 0x4 | 0x20 | 0x10 | 0x8 | 0x8000 | 0x10000);
             EXPECT_EQ(r.display.hideTitleBar, 1);
         }},
        {"negative value reads as an option", {"-scrwidth", "-1", "@"}, nullptr, ERR_ARGS, nullptr},
        {"value option last is ignored", {"@", "-scrwidth"}, nullptr, 0,
         [](const StartRun &r) { EXPECT_EQ(r.display.screenWidth, -1); }},
        {"quiet switched off by the file", {"-quiet", "@"}, "quiet = no\n", 0,
         [](const StartRun &r) {
             // The file is applied after the command line, so its "no" overrides -quiet, and the
             // global follows the final setting.
             EXPECT_EQ(r.settings.quiet, 0);
             EXPECT_EQ(gQuietFlag, 0);
         }},
        {"quiet from the file", {"@"}, "QUIET=yes", 0,
         [](const StartRun &r) {
             // Keys match without regard to case, and a last line without a line end is still
             // read.
             EXPECT_EQ(r.settings.quiet, 1);
             EXPECT_EQ(gQuietFlag, 1);
         }},
        {"unknown option takes the next plain token", {"-foo", "bar", "@"}, nullptr, 0,
         [](const StartRun &r) { EXPECT_EQ(UserArgs(r.settings), "foo=bar;"); }},
        {"unknown option followed by an option", {"-foo", "-window", "@", "-zap"}, nullptr, 0,
         [](const StartRun &r) {
             // A token that starts with a dash is not taken as a value, so foo has none and
             // -window still works. A plain token would be taken, even the script's path, which
             // then leaves nothing to run.
             EXPECT_EQ(UserArgs(r.settings), "foo=<none>;zap=<none>;");
             EXPECT_EQ(r.display.displayMode, DISPMODE_WINDOW);
         }},
        {"unknown option swallows the script name", {"-foo", "@"}, nullptr, ERR_USERABORT, nullptr},
        {"percentage scale with autoscale", {"-autoscale", "-scalewidth", "50%", "-scaleheight", "200", "-smoothscale", "@"},
         nullptr, 0,
         [](const StartRun &r) {
             // A percentage is stored as a negative number, 50% as -50, while a plain 200 stays
             // positive.
             EXPECT_EQ(r.display.scaleWidth, -50);
             EXPECT_EQ(r.display.scaleHeight, 200);
             EXPECT_EQ(r.display.displayFlags, DISPFLAG_AUTOSCALE | DISPFLAG_SMOOTHSCALE);
         }},
        {"scale size without a scale option is ignored", {"-scalewidth", "50%", "-smoothscale", "@"}, nullptr, 0,
         [](const StartRun &r) {
             // Without -autoscale or -layerscale both the size and the smoothing are dropped, with
             // no error.
             EXPECT_EQ(r.display.scaleWidth, 0);
             EXPECT_EQ(r.display.displayFlags, 0u);
         }},
        {"both scale options", {"-autoscale", "-layerscale", "@"}, nullptr, ERR_ARGS, nullptr},
        {"key beginning with a digit", {"@"}, "1key = x\n", ERR_INISYNTAX, nullptr},
        {"key without equals sign", {"@"}, "key value\n", ERR_INISYNTAX, nullptr},
        {"key at the end of the text", {"@"}, "window", ERR_INISYNTAX, nullptr},
        {"unterminated quote", {"@"}, "scriptalias = \"abc\nquiet=1\n", ERR_INISYNTAX, nullptr},
        {"key of 127 characters", {"@"}, key127.c_str(), 0,
         [](const StartRun &r) { EXPECT_EQ(UserArgs(r.settings), std::string(127, 'k') + "=1;"); }},
        {"key of 128 characters", {"@"}, longKey.c_str(), ERR_INISYNTAX, nullptr},
        {"comments, sections, flags and values", {"-sizeable", "@"},
         "[Display]\r\n# a comment = x\r\n  nohide = 1\r\nsizeable = 0\t\r\nfixed=On\nborderless = off\n"
         "scriptalias = \"My Game\"   \nmyarg =   hello world  \t\nempty=\n",
         0,
         [](const StartRun &r) {
             // The section line and the comment are skipped. The file's "sizeable = 0" clears the
             // bit that the command line had set, so a flag can be switched off as well as on.
             EXPECT_EQ(r.display.displayFlags, DISPFLAG_NOHIDE | DISPFLAG_FIXED);
             EXPECT_STREQ(r.settings.scriptAlias, "My Game");
             // Blanks around a value are cut and those inside it stay. A key with nothing after
             // the equals sign has an empty value, not a missing one.
             EXPECT_EQ(UserArgs(r.settings), "myarg=hello world;empty=;");
         }},
        {"number flags in the file", {"@"}, "window = 2\nhidepointer = -7\nnohide = 0\nfixed = 0x1\n", 0,
         [](const StartRun &r) {
             // For a flag a nonzero decimal number, even a negative one, means on: 2 and -7 switch
             // on and 0 switches off. The text 0x1 does not switch the fixed flag on, although
             // number options accept that prefix.
             EXPECT_EQ(r.display.displayMode, DISPMODE_WINDOW);
             EXPECT_EQ(r.display.displayFlags, DISPFLAG_HIDEPOINTER);
         }},
        {"bad number in the file", {"@"}, "depth = abc\n", ERR_VALUEEXPECTED, nullptr},
        {"hex prefix without digits", {"-depth", "$", "@"}, nullptr, ERR_SYNTAXERROR, nullptr},
        {"backfill colour", {"-backfill", "Color", "-startcolor", "$FF8000", "-picxpos", "10", "@"}, nullptr, 0,
         [](const StartRun &r) {
             EXPECT_EQ(r.display.backfill.type, BACKFILL_COLOR);
             EXPECT_EQ(r.display.backfill.startColor, 0xFF8000);
             // No end colour was given, so it stays at -1; likewise pictureY keeps its default
             // because just the x position was set.
             EXPECT_EQ(r.display.backfill.endColor, -1);
             EXPECT_EQ(r.display.backfill.pictureX, 10);
             EXPECT_EQ(r.display.backfill.pictureY, -100000);
         }},
        {"backfill colour without start colour", {"-backfill", "color", "@"}, nullptr, ERR_BACKFILL, nullptr},
        {"backfill gradient needs both colours", {"-backfill", "gradient", "-startcolor", "1", "@"}, nullptr,
         ERR_BACKFILL, nullptr},
        {"backfill rainbow", {"-backfill", "rainbow", "-startcolor", "1", "-endcolor", "$FFFFFFFF", "@"}, nullptr, 0,
         [](const StartRun &r) {
             // Rainbow shares the gradient's type.
             EXPECT_EQ(r.display.backfill.type, BACKFILL_GRADIENT);
             // A colour given as $FFFFFFFF ends up as -1, the value an absent colour has, so this
             // field alone cannot tell the two apart.
             EXPECT_EQ(r.display.backfill.endColor, -1);  // 32-bit pattern kept
         }},
        {"backfill texture without brush", {"-backfill", "texture", "@"}, nullptr, ERR_BACKFILL, nullptr},
        {"backfill with brush and brush file", {"-backfill", "picture", "-brush", "2", "-brushfile", "x.png", "@"},
         nullptr, ERR_BACKFILL, nullptr},
        {"backfill picture", {"-backfill", "picture", "-brushfile", "pics/bg.png", "-scalepicture", "-pictrans", "0", "@"},
         nullptr, 0,
         [](const StartRun &r) {
             EXPECT_EQ(r.display.backfill.type, BACKFILL_PICTURE);
             // The name is kept as given, not turned into a full path.
             EXPECT_STREQ(r.display.backfill.brushFile, "pics/bg.png");
             EXPECT_EQ(r.display.backfill.scalePicture, 1);
             EXPECT_EQ(r.display.backfill.transparentColor, 0);
         }},
        {"unknown backfill", {"-backfill", "stripes", "@"}, nullptr, ERR_BACKFILL, nullptr},
        {"backfill options without backfill are ignored", {"-startcolor", "5", "-brush", "1", "-brushfile", "y", "@"},
         nullptr, 0, [](const StartRun &r) { EXPECT_EQ(r.display.backfill.startColor, -1); }},
        {"exetype words", {"-exetype", "linux+win32", "@"}, nullptr, 0,
         [](const StartRun &r) { EXPECT_EQ(r.settings.executableTypes, 0x280); }},
        {"exetype case", {"@"}, "exetype = LiNuX+MacOS86+linuxppc\n", 0,
         [](const StartRun &r) { EXPECT_EQ(r.settings.executableTypes, 0x200 | 0x800 | 0x4000); }},
        {"exetype empty", {"-exetype", "", "@"}, nullptr, ERR_EXETYPE, nullptr},
        {"exetype empty word", {"-exetype", "linux+", "@"}, nullptr, ERR_EXETYPE, nullptr},
        {"exetype unknown word", {"-exetype", "amiga", "@"}, nullptr, ERR_EXETYPE, nullptr},
        {"full screen", {"-fullscreen", "@"}, nullptr, 0,
         [](const StartRun &r) { EXPECT_EQ(r.display.displayMode, DISPMODE_FULLSCREEN); }},
        {"fake full screen", {"-window", "-fakefullscreen", "@"}, nullptr, 0,
         [](const StartRun &r) { EXPECT_EQ(r.display.displayMode, DISPMODE_FAKEFULLSCREEN); }},
        {"own screen", {"-ownscreen", "@"}, nullptr, 0,
         [](const StartRun &r) { EXPECT_EQ(r.display.displayMode, DISPMODE_OWNSCREEN); }},
        {"full screen with own screen", {"-fullscreen", "-ownscreen", "@"}, nullptr, ERR_ARGS, nullptr},
        {"fake full screen with full screen", {"-fakefullscreen", "-fullscreen", "@"}, nullptr, ERR_ARGS, nullptr},
        {"second script name", {"@", "other.vla"}, nullptr, ERR_ARGS, nullptr},
        {"script alias with quotes and blanks", {"-scriptalias", "say \"hi\" \\o/", "@"}, nullptr, 0,
         [](const StartRun &r) { EXPECT_STREQ(r.settings.scriptAlias, "say \"hi\" \\o/"); }},
        {"script alias too long", {"-scriptalias", std::string(300, 'a'), "@"}, nullptr, ERR_ARGS, nullptr},
        {"audio device and private3", {"-audiodev", "hw:1,0", "-private3", "x", "-softtimer", "-xserver", ":1", "@"},
         nullptr, 0,
         [](const StartRun &) {
             EXPECT_STREQ(gStartupOptions.audioDevice, "hw:1,0");
             EXPECT_STREQ(gStartupOptions.private3, "x");
         }},
        {"default audio device", {"@"}, nullptr, 0,
         [](const StartRun &) { EXPECT_STREQ(gStartupOptions.audioDevice, "default"); }},
        {"skip list", {"-skipplugins", "a.vlp|b|", "-debugdevice", "x", "-nosound", "@"}, nullptr, 0,
         [](const StartRun &r) {
             // The bars become terminators. "a.vlp|b|" has 8 characters, which give "a.vlp", 0,
             // "b", 0; two more zero bytes follow, so a reader stepping from name to name meets an
             // empty one at the end.
             const char *s = gStartupOptions.skipPlugins;
             ASSERT_NE(s, nullptr);
             // Compared by a fixed length of 10, because a plain string comparison would stop at
             // the first zero byte, after "a.vlp".
             EXPECT_EQ(std::string(s, 10), std::string("a.vlp\0b\0\0\0", 10));
             // The option takes a value, but what is kept is just that it was given.
             EXPECT_EQ(gStartupOptions.debugDevice, 1);
             EXPECT_EQ(r.settings.noSound, 1);
         }},
        {"exports from the command line", {"-exportcommands", "c.txt", "-private2", "k.txt", "-exportplugins", "p.txt", "@"},
         nullptr, 0,
         [](const StartRun &) {
             EXPECT_STREQ(gStartupOptions.exportCommands, "c.txt");
             // Set through -private2, which is an alias of -exportconstants.
             EXPECT_STREQ(gStartupOptions.exportConstants, "k.txt");
             EXPECT_STREQ(gStartupOptions.exportPlugins, "p.txt");
         }},
        {"exports from the file are not honoured", {"@"},
         "exportcommands = /tmp/x1\nPRIVATE1=/tmp/x2\nexportconstants=/tmp/x3\nprivate2 = /tmp/x4\nexportplugins=/tmp/x5\n",
         0,
         [](const StartRun &r) {
             // The export keys work from the command line alone. In the file they are dropped,
             // aliases included, and do not turn into user arguments as unknown keys do.
             EXPECT_EQ(gStartupOptions.exportCommands, nullptr);
             EXPECT_EQ(gStartupOptions.exportConstants, nullptr);
             EXPECT_EQ(gStartupOptions.exportPlugins, nullptr);
             EXPECT_EQ(UserArgs(r.settings), "");
         }},
        {"file does not replace command-line exports", {"-exportcommands", "c.txt", "@"}, "exportcommands = evil.txt\n", 0,
         [](const StartRun &) { EXPECT_STREQ(gStartupOptions.exportCommands, "c.txt"); }},
        {"compiler settings kept", {"-compile", "out.vla", "-compress", "-overwrite", "-locksettings", "@"}, nullptr, 0,
         [](const StartRun &r) {
             EXPECT_EQ(r.settings.compile, 1);
             EXPECT_EQ(r.settings.compress, 1);
             EXPECT_EQ(r.settings.overwrite, 1);
             EXPECT_EQ(r.settings.lockSettings, 1);
             // The relative name has become a full path. The current directory is not known here,
             // so just its start and its end are checked.
             std::string out = r.settings.compilerOutput;
             // Guards the substr below, whose start would wrap around for a shorter string.
             ASSERT_GE(out.size(), 8u);
             EXPECT_EQ(out.substr(out.size() - 8), "/out.vla");
             EXPECT_EQ(out[0], '/');
         }},
    };
    return cases;
}

TEST_F(CommandLine, Table) {
    for (const Case &c : Cases()) {
        // Adds the row's name to failures reported inside the loop.
        SCOPED_TRACE(c.what);
        StartRun run;
        Start(run, c.args, c.ini);
        EXPECT_EQ(run.error, c.error);
        if (run.error == 0) {
            EXPECT_EQ(std::string(run.settings.scriptPath), script);
            EXPECT_EQ(std::string(run.settings.scriptArgument), script);
        }
        // An ASSERT that fails inside the check leaves just that function, so Finish still frees
        // the run.
        if (c.check && run.error == 0) c.check(run);
        Finish(run);
    }
}

TEST_F(CommandLine, ScriptPathWithBlanksAndQuotesStaysWhole) {
    script = dir + "/my \"best\" game.vla";
    StartRun run;
    // This first Start runs without a configuration file for the odd name; the file is written
    // after it.
    Start(run, {"-window", "@"}, nullptr);
    WriteFile(dir + "/my \"best\" game.ini", "nohide=1\n");
    Finish(run);
    Start(run, {"-window", "@"}, nullptr);  // Start removes only game.ini
    EXPECT_EQ(run.error, 0);
    EXPECT_EQ(std::string(run.settings.scriptPath), script);
    // Can be set by the file alone, so it proves that the ".ini" beside this path was found
    // despite its blanks and quotes.
    EXPECT_EQ(run.display.displayFlags, DISPFLAG_NOHIDE);
    Finish(run);
}

TEST_F(CommandLine, AppendedAppletRunsQuietFromTheProgram) {
    StartRun run;
    memset(&run.settings, 0, sizeof run.settings);
    // The steps of Start are repeated by hand, because it resets the startup options right before
    // reading them and would clear the flag set below.
    SetDisplaySettingDefaults(&run.display);
    ResetStartupOptions();
    gStartupOptions.appendedApplet = 1;
    char program[] = "ValloriumPlayer", plain[] = "whatever";
    char *argv[] = {program, plain, nullptr};
    EXPECT_EQ(ReadStartupOptions(&run.settings, &run.display, &run.linked, 2, argv), 0);
    // With an appended applet a plain argument does not name the script; it is kept as the
    // argument while the program itself is the script's path.
    EXPECT_STREQ(run.settings.scriptArgument, "whatever");
    EXPECT_STREQ(run.settings.scriptPath, run.settings.programPath);
    // No -quiet was given: the appended applet switches it on.
    EXPECT_EQ(run.settings.quiet, 1);
    EXPECT_EQ(gQuietFlag, 1);
    Finish(run);
    // Without any argument the appended applet still runs.
    ResetStartupOptions();
    // The reset cleared the flag, so it is set again. Without it a lone program name gives
    // ERR_USERABORT, as in the table's rows with nothing to run.
    gStartupOptions.appendedApplet = 1;
    memset(&run.settings, 0, sizeof run.settings);
    EXPECT_EQ(ReadStartupOptions(&run.settings, &run.display, &run.linked, 1, argv), 0);
    Finish(run);
}

TEST_F(CommandLine, LinkMarker) {
    // The text fills bytes 0 to 29, without its terminator, and bytes 32 to 35 hold the offset.
    uint8_t marker[45] = {0};
    memcpy(marker, "Orvasto Pellvane Entertainment", 30);
    // This pattern marks a program without an appended applet, so the flag stays 0.
    marker[32] = 0xDE; marker[33] = 0xAD; marker[34] = 0xC0; marker[35] = 0xDE;
    ReadLinkMarker(marker);
    EXPECT_EQ(gStartupOptions.appendedApplet, 0);
    // Read with the high byte first: 00 01 02 03 gives 0x010203, which is 66051.
    marker[32] = 0; marker[33] = 0x01; marker[34] = 0x02; marker[35] = 0x03;
    ReadLinkMarker(marker);
    EXPECT_EQ(gStartupOptions.appendedApplet, 1);
    EXPECT_EQ(gStartupOptions.linkOffset, 0x010203u);
}

TEST_F(CommandLine, IconsAreResolvedToFullPaths) {
    WriteFile(dir + "/icon16.png", "x");
    // The icon is named relative to the current directory, so the test has to stand in it.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    StartRun run;
    Start(run, {"-icon16x16", "icon16.png", "-icon512x512", "missing.png", "@"}, nullptr);
    ASSERT_EQ(run.error, 0);
    ASSERT_NE(gStartupOptions.iconPaths[0], nullptr);
    char resolved[4096];
    // The expected path goes through realpath too, so the comparison holds even if the temporary
    // directory is reached by a symbolic link.
    ASSERT_NE(realpath((dir + "/icon16.png").c_str(), resolved), nullptr);
    EXPECT_STREQ(gStartupOptions.iconPaths[0], resolved);
    // A file that cannot be found keeps the name as given and is no error at this point. Slot 0
    // belongs to 16x16 and slot 6 to 512x512; slot 3 was not given and stays null.
    EXPECT_STREQ(gStartupOptions.iconPaths[6], "missing.png");
    EXPECT_EQ(gStartupOptions.iconPaths[3], nullptr);
    Finish(run);
    // Leaves the directory before TearDown deletes it, so later tests do not run in one that no
    // longer exists.
    ASSERT_EQ(chdir("/"), 0);
}

TEST_F(CommandLine, LinkFileDatabasesWithCompile) {
    // Covers blanks around a name, empty lines, a quoted name with a blank in it, both kinds of
    // line end, and a repeat that differs just in case.
    WriteFile(dir + "/files.txt", "  data/a.png  \n\n\"b c.txt\"\t\r\nDATA/A.PNG\n");
    WriteFile(dir + "/fonts.txt", "topaz.font\nDejaVu.ttf\n");
    StartRun run;
    Start(run, {"-compile", "/tmp/o", "-linkfiles", dir + "/files.txt", "-linkfonts", dir + "/fonts.txt", "@"},
          nullptr);
    ASSERT_EQ(run.error, 0);
    std::string names;
    for (vlLinkedFile *f = run.linked; f; f = f->next) names += std::string(f->name) + "|";
    // The repeat is dropped and the first spelling stays. Fonts follow the files with a "::font:"
    // prefix; "topaz.font" loses its ending while "DejaVu.ttf" keeps its own.
    EXPECT_EQ(names, "data/a.png|b c.txt|::font:topaz|::font:DejaVu.ttf|");
    Finish(run);
    // Without COMPILE the databases are not read.
    Start(run, {"-linkfiles", dir + "/missing.txt", "@"}, nullptr);
    EXPECT_EQ(run.error, 0);
    EXPECT_EQ(run.linked, nullptr);
    Finish(run);
    // The same missing file is an error once -compile is given, and its path is left for the
    // message.
    Start(run, {"-compile", "/tmp/o", "-linkfiles", dir + "/missing.txt", "@"}, nullptr);
    EXPECT_EQ(run.error, ERR_READFILE);
    EXPECT_EQ(std::string(gErrorArgString), dir + "/missing.txt");
    Finish(run);
    // Text after a name and a quote that is not closed are both syntax errors.
    for (const char *bad : {"a.png junk\n", "\"open\n"}) {
        WriteFile(dir + "/bad.txt", bad);
        Start(run, {"-compile", "/tmp/o", "-linkfiles", dir + "/bad.txt", "@"}, nullptr);
        EXPECT_EQ(run.error, ERR_LFSYNTAX) << bad;
        Finish(run);
    }
}

// The tokeniser over joined lines, for what JoinArguments never produces.
TEST(Tokenizer, LineLevelEdgeCases) {
    struct LineCase {
        const char *line;
        vlErrorCode error;
        const char *script;
    };
    const LineCase cases[] = {
        {"-scrwidth ", ERR_ARGS, ""},        // the line ends in blanks with a value pending
        {"-scrwidth", 0, ""},                 // the last token ends the scan
        {"\"abc", ERR_ARGS, ""},              // unclosed quote
        {"\"\"", 0, ""},                      // an empty pair is a token
        {"plain.vla", 0, "plain.vla"},
        {"-window=\"x.vla\"", 0, "x.vla"},    // the character after a name is consumed
        {"   ", 0, ""},
        {"", 0, ""},
    };
    for (const LineCase &c : cases) {
        vlOptionValues values;
        // The values are cleared before the tokeniser stores into them and freed after it, also
        // for rows that fail.
        ClearOptionValues(&values);
        vlRunSettings settings;
        memset(&settings, 0, sizeof settings);
        char script[1024] = "";
        int32_t has = 0;
        EXPECT_EQ(TokenizeCommandLine(c.line, &values, &settings, script, &has), c.error) << c.line;
        // The script buffer is compared on success alone; the empty script in the error rows is a
        // filler.
        if (c.error == 0) {
            EXPECT_STREQ(script, c.script) << c.line;
        }
        FreeOptionValues(&values);
        FreeUserArguments(&settings);
    }
}

TEST(Tokenizer, JoinQuotesAndEscapes) {
    char a0[] = "p", a1[] = "-Window", a2[] = "my file", a3[] = "q\"uo\\te";
    char *argv[] = {a0, a1, a2, a3};
    char line[64];
    ASSERT_EQ(JoinArguments(4, argv, line, sizeof line), 0);
    // The program's name is left out. An argument with blanks, quotes or backslashes is put in
    // quotes, with a backslash before each inner quote and backslash; -Window needs none and keeps
    // its case.
    EXPECT_STREQ(line, "-Window \"my file\" \"q\\\"uo\\\\te\"");
    // Eight bytes hold "-Window" and its terminator but not the next argument. The result is an
    // error rather than a shortened line.
    char tiny[8];
    EXPECT_EQ(JoinArguments(4, argv, tiny, sizeof tiny), ERR_ARGS);
    std::string huge(5000, 'x');
    char *big[] = {a0, &huge[0]};
    char full[VL_COMMAND_LINE_SIZE];
    EXPECT_EQ(JoinArguments(2, big, full, sizeof full), ERR_ARGS);
}

TEST(NumberLiteral, Table) {
    struct NumberCase {
        const char *text;
        long double value;
        // Index of the first character not read: "12.5e1x" gives 12.5 * 10 = 125 and stops at the
        // "x", index 6. For "50%" it is 2, which leaves the percent sign to the caller.
        int32_t end;
        // A prefix without digits, such as "$", is a syntax error, while text with no number in it
        // gives ERR_VALUEEXPECTED. The sign may stand before the prefix or after it: -0x10 and
        // $-10 are both -16.
        int32_t error;
    };
    const NumberCase cases[] = {
        {"$FF", 255, 3, 0},      {"%101", 5, 4, 0},      {"-0x10", -16, 5, 0},
        {".5", 0.5, 2, 0},       {"a", 0, 0, ERR_VALUEEXPECTED},
        {"$", 0, 1, ERR_SYNTAXERROR}, {"$-10", -16, 4, 0}, {"12.5e1x", 125, 6, 0},
        {"50%", 50, 2, 0},       {"-", 0, 1, ERR_VALUEEXPECTED}, {"0", 0, 1, 0},
        {"0X1f", 31, 4, 0},      {"%", 0, 1, ERR_SYNTAXERROR},   {".x", 0, 0, ERR_VALUEEXPECTED},
    };
    for (const NumberCase &c : cases) {
        int32_t end = -1, error = -1;
        long double v = ParseNumberLiteral(c.text, &end, &error);
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        // After an error the end index is not compared; the value is expected to be 0.
        if (!c.error) {
            EXPECT_EQ(end, c.end) << c.text;
        }
    }
}

TEST(ConfigurationFile, NameBesideTheScript) {
    char out[1024];
    // The ending is cut at the last dot of the file name, so a dot in a directory does not count
    // and "game.x.vla" loses just ".vla". A name that starts with its one dot is all ending and
    // becomes ".ini".
    struct { const char *script, *ini; } const cases[] = {
        {"/a/b/game.vla", "/a/b/game.ini"},
        {"/a.b/game", "/a.b/game.ini"},
        {"game.x.vla", "game.x.ini"},
        {"/a/b/.hidden", "/a/b/.ini"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(ConfigurationFileName(c.script, out, sizeof out), 0);
        EXPECT_STREQ(out, c.ini);
    }
    // Longer than the 1024-byte buffer, so the call fails instead of cutting the path.
    std::string longPath(1030, 'p');
    EXPECT_EQ(ConfigurationFileName(longPath.c_str(), out, sizeof out), ERR_ARGS);
}

}  // namespace

namespace {

TEST(OptionTable, FiftyEightOptionsWithTheirSlots) {
    EXPECT_EQ(gOptionCount, 58);
    std::set<std::string> names;
    std::set<int32_t> slots;
    for (int32_t i = 0; i < gOptionCount; i++) {
        const vlOptionInfo &o = gOptionTable[i];
        // insert reports false for a name already in the set, which catches a repeated entry.
        EXPECT_TRUE(names.insert(o.name).second) << o.name;
        EXPECT_GE(o.slot, 0);
        EXPECT_LT(o.slot, VL_OPTION_SLOTS);
        slots.insert(o.slot);
        // Compares addresses, so an entry hidden behind an earlier one of the same name would
        // fail.
        EXPECT_EQ(FindOption(o.name), &o);
    }
    EXPECT_EQ(slots.size(), 56u);  // two aliases share their slots
    // An alias has an entry of its own but stores into the same slot, so both spellings set one
    // value.
    EXPECT_EQ(FindOption("private1")->slot, FindOption("ExportCommands")->slot);
    EXPECT_EQ(FindOption("PRIVATE2")->slot, FindOption("exportconstants")->slot);
    EXPECT_EQ(FindOption("nosuchoption"), nullptr);
    // takesValue decides whether the next token belongs to the option. A wrong 1 would swallow the
    // script's name, and a wrong 0 would take the value for a script.
    const char *flags[] = {"WINDOW", "BORDERLESS", "QUIET", "NOSOUND", "SOFTTIMER", "SMOOTHSCALE", "HIDETITLEBAR"};
    for (const char *f : flags) EXPECT_EQ(FindOption(f)->takesValue, 0) << f;
    const char *valued[] = {"SCRWIDTH", "BACKFILL", "EXETYPE", "XSERVER", "AUDIODEV", "DEBUGDEVICE", "PRIVATE3",
                            "ICON512X512", "SKIPPLUGINS", "SCRIPTALIAS"};
    for (const char *v : valued) EXPECT_EQ(FindOption(v)->takesValue, 1) << v;
}

}  // namespace
