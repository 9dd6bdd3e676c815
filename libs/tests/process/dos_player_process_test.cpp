// Whole-process tests: the built ValloriumPlayer runs applets that use the
// dos and memblock libraries and print what they found with DebugPrint:
// files of numbers, tables and packed files read back; virtual files,
// checksums, a memory block, copies and deletes, and a temporary file that
// is gone when the player has ended. The output and the files left behind
// are checked, the packed file also by python3's zlib.
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "player/tests/support/applet_process_test.h"

namespace {

// Compiled code names commands in lower case. MODE_WRITE is 1006.
const char kDosListing[] = R"vls(.source "dos"
.line 1
  GETGLOBAL 0 "openfile"
  LOADK 1 #1
  LOADK 2 "data.bin"
  LOADK 3 #1006
  CALL 0 4 1
  GETGLOBAL 0 "writeint"
  LOADK 1 #1
  LOADK 2 #-2
  CALL 0 3 1
  GETGLOBAL 0 "writetable"
  LOADK 1 #1
  NEWTABLE 2 0 0
  SETTABLE 2 "name" "vallorium"
  SETTABLE 2 #7 #3.5
  NEWTABLE 3 0 0
  SETTABLE 3 "inner" #1
  SETTABLE 2 "nested" 3
  CALL 0 3 1
  GETGLOBAL 0 "closefile"
  LOADK 1 #1
  CALL 0 2 1
.line 2
  GETGLOBAL 0 "openfile"
  LOADK 1 #1
  LOADK 2 "data.bin"
  CALL 0 3 1
  GETGLOBAL 0 "readint"
  LOADK 1 #1
  CALL 0 2 2
  GETGLOBAL 1 "readtable"
  LOADK 2 #1
  CALL 1 2 2
  GETGLOBAL 2 "debugprint"
  MOVE 3 0
  GETTABLE 4 1 "name"
  GETTABLE 5 1 #7
  GETTABLE 6 1 "nested"
  GETTABLE 6 6 "inner"
  GETGLOBAL 7 "eof"
  LOADK 8 #1
  CALL 7 2 2
  CALL 2 6 1
.line 3
  GETGLOBAL 0 "openfile"
  LOADK 1 #2
  LOADK 2 "lines.txt"
  LOADK 3 #1006
  CALL 0 4 1
  GETGLOBAL 0 "writeline"
  LOADK 1 #2
  LOADK 2 "first line"
  CALL 0 3 1
  GETGLOBAL 0 "writeline"
  LOADK 1 #2
  LOADK 2 "second line"
  CALL 0 3 1
  GETGLOBAL 0 "closefile"
  LOADK 1 #2
  CALL 0 2 1
.line 4
  GETGLOBAL 0 "debugprint"
  GETGLOBAL 1 "compressfile"
  LOADK 2 "lines.txt"
  LOADK 3 "lines.vlpk"
  CALL 1 3 2
  GETGLOBAL 2 "filesize"
  LOADK 3 "lines.vlpk"
  CALL 2 2 2
  GETGLOBAL 3 "decompressfile"
  LOADK 4 "lines.vlpk"
  LOADK 5 "back.txt"
  CALL 3 3 2
  CALL 0 4 1
.line 5
  GETGLOBAL 0 "filelines"
  LOADK 1 "back.txt"
  CALL 0 2 2
  LOADNIL 1 2
  JMP @t
b:
  GETGLOBAL 3 "debugprint"
  LOADK 4 "line:"
  MOVE 5 2
  CALL 3 3 1
t:
  TFORLOOP 0 0
  JMP @b
.line 6
  GETGLOBAL 0 "exitonerror"
  LOADK 1 #0
  CALL 0 2 1
  GETGLOBAL 0 "decompressfile"
  LOADK 1 "lines.txt"
  LOADK 2 "never.txt"
  CALL 0 3 1
  GETGLOBAL 0 "debugprint"
  LOADK 1 "unpack"
  GETGLOBAL 2 "getlasterror"
  CALL 2 1 2
  GETGLOBAL 3 "exists"
  LOADK 4 "never.txt"
  CALL 3 2 2
  CALL 0 4 1
  RETURN 0 1
)vls";

// Both tests below run in this fixture. It only passes the name "vl_dos" to the base class, and
// dir_ and WriteApplet come from there.
class DosProcess : public AppletProcessTest {
protected:
    DosProcess() : AppletProcessTest("vl_dos") {}
};

// The applet and the python check both run with dir_, so python can open by bare name the files
// the applet left there. The packed size is worked out at run time instead of being fixed in the
// expected text.
TEST_F(DosProcess, AppletWritesAndReadsFilesTablesAndPackedFiles) {
    std::string why;
    ASSERT_TRUE(WriteApplet(kDosListing, "dos", &why)) << why;

    RunResult r = RunProgram(dir_, {VL_PLAYER_PATH, "-quiet", "dos.vla"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    // The packed size: the 8 header bytes and zlib's stream of the 23 bytes.
    RunResult size = RunProgram(dir_, {"/usr/bin/python3", "-c",
                                       "import zlib;d=open('lines.vlpk','rb').read();"
                                       "assert d[:8]==b'VLPK\\0\\0\\0\\0';"
                                       "assert zlib.decompress(d[8:])==open('lines.txt','rb').read();"
                                       "print(8+len(zlib.compress(open('lines.txt','rb').read())))"});
    // A failed assert in the python script gives a non-zero status and leaves its traceback in
    // err. This check therefore covers the header and the unpacked text as well as the size.
    ASSERT_EQ(size.status, 0) << size.err;
    // Drops the newline that print adds. Status 0 means print ran, so out holds at least that
    // character and size() - 1 can't wrap.
    const std::string packed = size.out.substr(0, size.out.size() - 1);
    // First the values read back from data.bin: -2, the table's "name", its entry 7, the nested
    // "inner", and 1 from eof because the table was the last thing in the file. Then come the
    // results of compressfile, filesize and decompressfile; 23 is "first line" and "second line"
    // with their newlines, 11 + 12. The last line needs exitonerror off: unpacking the plain
    // lines.txt sets error 1310 and leaves no never.txt.
    EXPECT_EQ(r.out, "-2 vallorium 3.5 1 1\n" + packed + " " + packed +
                         " 23\n"
                         "line: first line\n"
                         "line: second line\n"
                         "unpack 1310 0\n");
}

// DefineVirtualFileFromString, CRC32 and MD5, a memory block, CopyFile of
// the virtual file and of a file under a new name, DeleteFile, and a
// temporary file name.
const char kDos2Listing[] = R"vls(.source "dos2"
.line 1
  GETGLOBAL 0 "definevirtualfilefromstring"
  LOADK 1 "virtual data"
  LOADK 2 "dir/v.txt"
  CALL 0 3 2
  GETGLOBAL 1 "debugprint"
  GETGLOBAL 2 "filetostring"
  MOVE 3 0
  CALL 2 2 3
  GETGLOBAL 4 "filepart"
  MOVE 5 0
  CALL 4 2 2
  CALL 1 4 1
.line 2
  GETGLOBAL 1 "stringtofile"
  LOADK 2 "123456789"
  LOADK 3 "nine.txt"
  CALL 1 3 1
  GETGLOBAL 1 "debugprint"
  GETGLOBAL 2 "crc32"
  LOADK 3 "nine.txt"
  CALL 2 2 2
  GETGLOBAL 3 "md5"
  LOADK 4 "nine.txt"
  CALL 3 2 2
  CALL 1 3 1
.line 3
  GETGLOBAL 1 "allocmem"
  LOADK 2 #1
  LOADK 3 #16
  CALL 1 3 1
  GETGLOBAL 1 "poke"
  LOADK 2 #1
  LOADK 3 #0
  LOADK 4 #305419896
  CALL 1 4 1
  GETGLOBAL 1 "fillmem"
  LOADK 2 #1
  LOADK 3 #65
  LOADK 4 #4
  LOADK 5 #4
  CALL 1 5 1
  GETGLOBAL 1 "debugprint"
  GETGLOBAL 2 "peek"
  LOADK 3 #1
  LOADK 4 #0
  LOADK 5 #6
  CALL 2 4 2
  GETGLOBAL 3 "peek"
  LOADK 4 #1
  LOADK 5 #4
  LOADK 6 #3
  CALL 3 4 2
  CALL 1 3 1
  GETGLOBAL 1 "dumpmem"
  LOADK 2 #1
  LOADK 3 #8
  CALL 1 3 1
.line 4
  GETGLOBAL 1 "copyfile"
  MOVE 2 0
  LOADK 3 "copies"
  CALL 1 3 1
  GETGLOBAL 1 "copyfile"
  LOADK 2 "nine.txt"
  LOADK 3 "copies/deeper"
  LOADK 4 "nine-copy.txt"
  CALL 1 4 1
  GETGLOBAL 1 "debugprint"
  GETGLOBAL 2 "filetostring"
  LOADK 3 "copies/v.txt"
  CALL 2 2 2
  GETGLOBAL 3 "filesize"
  LOADK 4 "copies/deeper/nine-copy.txt"
  CALL 3 2 2
  CALL 1 3 1
.line 5
  GETGLOBAL 1 "undefinevirtualstringfile"
  MOVE 2 0
  CALL 1 2 1
  GETGLOBAL 1 "exitonerror"
  LOADK 2 #0
  CALL 1 2 1
  GETGLOBAL 1 "filetostring"
  MOVE 2 0
  CALL 1 2 1
  GETGLOBAL 1 "debugprint"
  LOADK 2 "after undefine"
  GETGLOBAL 3 "getlasterror"
  CALL 3 1 2
  CALL 1 3 1
  GETGLOBAL 1 "deletefile"
  LOADK 2 "copies"
  CALL 1 2 1
  GETGLOBAL 1 "debugprint"
  LOADK 2 "copies left"
  GETGLOBAL 3 "exists"
  LOADK 4 "copies"
  CALL 3 2 2
  CALL 1 3 1
.line 6
  GETGLOBAL 1 "gettempfilename"
  CALL 1 1 2
  GETGLOBAL 2 "stringtofile"
  LOADK 3 "temporary"
  MOVE 4 1
  CALL 2 3 1
  GETGLOBAL 2 "debugprint"
  MOVE 3 1
  CALL 2 2 1
  RETURN 0 1
)vls";

// The applet prints the temporary file's name last, and that name isn't known beforehand. The test
// cuts off the last line and compares only the text before it exactly.
TEST_F(DosProcess, AppletUsesVirtualFilesChecksumsMemoryAndCopies) {
    std::string why;
    ASSERT_TRUE(WriteApplet(kDos2Listing, "dos2", &why)) << why;

    RunResult r = RunProgram(dir_, {VL_PLAYER_PATH, "-quiet", "dos2.vla"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    // Starts the search at size() - 2 to step over the final newline. For "a\nbc\n", 5 characters
    // long, it starts at 3 and finds the newline at 1; the next substr takes 5 - 1 - 2 = 2
    // characters from index 2, "bc".
    const size_t last = r.out.rfind('\n', r.out.size() - 2);
    ASSERT_NE(last, std::string::npos);
    const std::string temporary = r.out.substr(last + 1, r.out.size() - last - 2);
    // 3421780262 is 0xCBF43926, the usual CRC-32 check value for "123456789". The poked 305419896
    // is 0x12345678 and is stored high byte first, so the peek at offset 0 gives 0x1234, or 4660,
    // and the dump starts 12 34 56 78. The four bytes 41 after it come from fillmem with 65.
    // Reading the undefined virtual file sets 1045, and deletefile has to remove "copies" together
    // with its subdirectory for exists to give 0.
    EXPECT_EQ(r.out.substr(0, last + 1),
              "virtual data 12 v.txt\n"
              "3421780262 25f9e794323b453885f5181f1b624d0b\n"
              "4660 AAAA\n"
              "00000000: 12 34 56 78 41 41 41 41                         .4VxAAAA\n"
              "virtual data 9\n"
              "after undefine 1045\n"
              "copies left 0\n");
    // The temporary file went when the player ended.
    EXPECT_EQ(temporary.rfind("/", 0), 0u) << temporary;
    // access gives 0 for a path that exists. It would also fail for an empty name, which the check
    // for a leading "/" rules out first. The file may only be tested after RunProgram has
    // returned, since the player removes it when it ends.
    EXPECT_NE(access(temporary.c_str(), F_OK), 0) << temporary;
}

}  // namespace
