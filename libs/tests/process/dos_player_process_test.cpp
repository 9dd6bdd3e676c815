// Whole-process test: the built ValloriumPlayer runs an applet that writes
// a file of numbers and a table, reads both back, packs a text file,
// unpacks it and reads its lines with FileLines, printing what it read with
// DebugPrint. The output and the files it left are checked, the packed
// file also by python3's zlib.
#include <string>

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

class DosProcess : public AppletProcessTest {
protected:
    DosProcess() : AppletProcessTest("vl_dos") {}
};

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
    ASSERT_EQ(size.status, 0) << size.err;
    const std::string packed = size.out.substr(0, size.out.size() - 1);
    EXPECT_EQ(r.out, "-2 vallorium 3.5 1 1\n" + packed + " " + packed +
                         " 23\n"
                         "line: first line\n"
                         "line: second line\n"
                         "unpack 1310 0\n");
}

}  // namespace
