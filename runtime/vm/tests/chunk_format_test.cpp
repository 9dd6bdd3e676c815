// The chunk format: header bytes, dump -> load -> dump byte equality, big-
// endian chunks, input streams over blocks of any size, VmDumpFunction, and
// chunks written by `vlasm -o`.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "runtime/vm/tests/chunk_test_util.h"
#include "runtime/vm/vm_call.h"
#include "runtime/vm/vm_gc.h"
#include "runtime/vm/vm_table.h"
#include "tools/vlasm/src/vlasm_run.h"

namespace {

using namespace chunktest;

// Nested functions with and without their own source, locals, upvalue
// names, a line table, every constant kind (and a string holding a NUL).
const char *const kListing = R"(.function main
  .source "@round.vl"
  .line 1
  CLOSURE 0 0
  MOVE 0 1
  SETGLOBAL 0 "adder"
  .line 2
  LOADK 1 #2.5
  LOADK 2 "a\000b"
  LOADNIL 3 3
  .local "x" 1 6
  CLOSURE 4 1
  .line 3
  RETURN 0 1
  .function adder
    .params 1
    .upvalues 1
    .upvalname "base"
    .line 10
    GETUPVAL 1 0
    ADD 1 1 0
    RETURN 1 2
  .end
  .function other
    .source "=elsewhere"
    .vararg
    LOADK 0 #-0.125
    RETURN 0 2
    .function deepest
      RETURN 0 1
    .end
  .end
.end
)";

// Gives each test a state of its own. The tests free none of the prototypes and closures they
// make; closing the state is their only clean-up.
class ChunkFormat : public ::testing::Test {
  protected:
    void SetUp() override {
        state = VmOpen();
        ASSERT_NE(state, nullptr);
    }
    void TearDown() override { VmClose(state); }
    vlVmState *state = nullptr;
};

TEST_F(ChunkFormat, HeaderBytes) {
    const std::string chunk = AssembleChunk("RETURN 0 1\n");
    // Stops here if the chunk is shorter than a header, before the bytes are compared. The
    // expected array has no terminating NUL, so its length is passed along.
    ASSERT_GE(chunk.size(), size_t(VM_CHUNK_HEADER_SIZE));
    // The test number's bytes as python3's struct.pack('<d', 31415926.535897933) gives them.
    const unsigned char expected[VM_CHUNK_HEADER_SIZE] = {0x1B, 'V',  'L',  'B',  1,    4,    4,
                                                          4,    6,    8,    9,    9,    8,    0xB6,
                                                          0x09, 0x93, 0x68, 0xE7, 0xF5, 0x7D, 0x41};
    EXPECT_EQ(chunk.substr(0, VM_CHUNK_HEADER_SIZE),
              std::string(reinterpret_cast<const char *>(expected), VM_CHUNK_HEADER_SIZE));
}

TEST_F(ChunkFormat, DumpLoadDumpIsByteIdentical) {
    const std::string first = AssembleChunk(kListing);
    ASSERT_FALSE(first.empty());
    // The block size sets how many bytes the reader hands out at a time. With 1, each number and
    // string of the chunk is split over several reader calls, and the result must still be the
    // same.
    for (size_t block : {size_t(0), size_t(1), size_t(2), size_t(7), size_t(64)}) {
        vlVmPrototype *p = nullptr;
        ASSERT_EQ(LoadBytes(state, first, &p, block), 0) << "block " << block;
        EXPECT_EQ(Dump(state, p), first) << "block " << block;
    }
}

TEST_F(ChunkFormat, LoadedPrototypesMatchTheListing) {
    vlVmPrototype *p = nullptr;
    ASSERT_EQ(LoadBytes(state, AssembleChunk(kListing), &p), 0);
    EXPECT_STREQ(p->source->bytes, "@round.vl");
    EXPECT_EQ(p->lineDefined, 0);
    ASSERT_EQ(p->lineInfoCount, 8);
    EXPECT_EQ(p->lineInfo[7], 3);
    ASSERT_EQ(p->constantCount, 3);
    ASSERT_EQ(p->constants[2].type, VM_TSTRING);
    // The string is compared by its stored length, because a C string comparison would stop at the
    // NUL after "a".
    EXPECT_EQ(std::string(VmStringOf(&p->constants[2])->bytes, VmStringOf(&p->constants[2])->length),
              std::string("a\0b", 3));
    ASSERT_EQ(p->localCount, 1);
    EXPECT_STREQ(p->locals[0].name->bytes, "x");
    EXPECT_EQ(p->locals[0].startPc, 1);
    EXPECT_EQ(p->locals[0].endPc, 6);
    ASSERT_EQ(p->nestedCount, 2);
    const vlVmPrototype *adder = p->nested[0];
    EXPECT_EQ(adder->upvalueCount, 1);
    EXPECT_EQ(adder->parameterCount, 1);
    ASSERT_EQ(adder->upvalueNameCount, 1);
    EXPECT_STREQ(adder->upvalueNames[0]->bytes, "base");
    // Same source as the parent: written as "no string", read back shared.
    EXPECT_EQ(adder->source, p->source);
    const vlVmPrototype *other = p->nested[1];
    EXPECT_STREQ(other->source->bytes, "=elsewhere");
    EXPECT_EQ(other->isVararg, 1);
    ASSERT_EQ(other->nestedCount, 1);
    // The innermost function names no source and shares that of its direct parent, not that of the
    // main function.
    EXPECT_EQ(other->nested[0]->source, other->source);
}

TEST_F(ChunkFormat, NestedSourceEqualToTheParentIsWrittenAsNoString) {
    const std::string chunk = AssembleChunk(kListing);
    // "@round.vl" once (the main function), "=elsewhere" once.
    EXPECT_EQ(chunk.find("@round.vl"), chunk.rfind("@round.vl"));
    // find and rfind also agree when the text is absent, as both then return npos, so its presence
    // is checked first. Two functions use this source, but it is written once.
    EXPECT_NE(chunk.find("=elsewhere"), std::string::npos);
    EXPECT_EQ(chunk.find("=elsewhere"), chunk.rfind("=elsewhere"));
}

TEST_F(ChunkFormat, BigEndianChunkReadsLikeTheLittleEndianOne) {
    RawFunction m;
    m.source = "=big";
    m.lineDefined = 0;
    m.maxStack = 4;
    // The bytes of these values all differ or sit unevenly, so a missed swap shows: 0x01020304
    // would read as 0x04030201.
    m.lines = {0x01020304, 2, 3};
    m.locals = {{"v", 0, 0x00010002}};
    m.code = {VmEncodeABx(VM_OP_LOADK, 0, 0), VmEncodeABx(VM_OP_SETGLOBAL, 0, 1), VmEncodeABC(VM_OP_RETURN, 0, 1, 0)};
    // The constants are built as bytes in the chosen order, so they cannot be shared between the
    // two chunks. The rest of the function is copied from m and given its byte order by Chunk.
    auto withConstants = [&](bool big) {
        RawFunction f = m;
        f.constants = {NumberConstant(-1234.5678, big), StringConstant("answer", big)};
        return f;
    };
    vlVmPrototype *little = nullptr;
    vlVmPrototype *big = nullptr;
    ASSERT_EQ(LoadBytes(state, Chunk(withConstants(false)), &little), 0);
    const std::string littleDump = Dump(state, little);
    ASSERT_EQ(LoadBytes(state, Chunk(withConstants(true), true), &big), 0);
    EXPECT_EQ(big->lineInfo[0], 0x01020304);
    EXPECT_EQ(big->locals[0].endPc, 0x00010002);
    // Exact comparison is right for this double: loading reorders its bytes and does no
    // arithmetic.
    EXPECT_EQ(big->constants[0].value.number, -1234.5678);
    EXPECT_EQ(big->code[1], VmEncodeABx(VM_OP_SETGLOBAL, 0, 1));
    // The writer always writes little-endian: the same bytes as the other.
    EXPECT_EQ(Dump(state, big), littleDump);
}

TEST_F(ChunkFormat, LoadedChunkRuns) {
    vlVmPrototype *p = nullptr;
    // The MOVE after CLOSURE is not a copy; it names register 0 as the captured variable. The
    // inner function then adds its argument 2 to the captured 40.
    ASSERT_EQ(LoadBytes(state, AssembleChunk(R"(
  LOADK 0 #40
  CLOSURE 1 0
  MOVE 0 0
  LOADK 2 #2
  CALL 1 2 2
  SETGLOBAL 1 "result"
  RETURN 0 1
  .function add
    .params 1
    .upvalues 1
    GETUPVAL 1 0
    ADD 1 1 0
    RETURN 1 2
  .end
)"),
                        &p),
              0);
    // The main function declares no upvalues, so its closure gets none. The prototype must be set
    // before the call, and the closure pushed as the top value.
    vlVmClosure *cl = VmNewScriptClosure(state, 0, &state->globals);
    cl->script.prototype = p;
    VmSetClosure(state->top++, cl);
    struct Call {
        static void Body(vlVmState *s, void *) { VmDoCall(s, s->top - 1, 0); }
    };
    // The call runs protected so that a script error comes back as a code. The stack height is
    // given as a distance from the start, which stays valid if the stack moves. No results are
    // kept, so the answer is read from a global.
    ASSERT_EQ(VmProtectedCall(state, Call::Body, nullptr, state->top - state->stack, 0), 0);
    EXPECT_EQ(VlasmGlobalText(state, "result"), "42");
}

// ---- Streams -------------------------------------------------------------------
TEST(ChunkStream, ReadsAcrossBlocksAndAsksTheReaderOnDemand) {
    const std::string bytes = "abcdefghij";
    for (size_t block : {size_t(1), size_t(3), size_t(0)}) {
        MemoryReader reader{&bytes, block};
        vlVmStream s;
        VmStreamInit(&s, ReadMemory, &reader, "=s");
        // Initialising the stream asks the reader for nothing; the first peek does.
        EXPECT_EQ(reader.calls, 0);
        // Peeking leaves the byte in place and VmStreamFill consumes it, so the read below starts
        // at "b".
        EXPECT_EQ(VmStreamPeek(&s), 'a');
        EXPECT_EQ(VmStreamFill(&s), 'a');
        char out[5] = {};
        // VmStreamRead returns the number of bytes it could not deliver, so 0 is success.
        EXPECT_EQ(VmStreamRead(&s, out, 4), 0u);
        EXPECT_EQ(std::string(out, 4), "bcde");
        EXPECT_EQ(VmStreamPeek(&s), 'f');
        EXPECT_EQ(VmStreamPeek(&s), 'f');
        char rest[8] = {};
        // Five bytes are left: asking for eight leaves three unread.
        EXPECT_EQ(VmStreamRead(&s, rest, 8), 3u);
        EXPECT_EQ(std::string(rest, 5), "fghij");
        // The end is -1, outside the range of byte values, so it cannot be confused with a byte in
        // the data.
        EXPECT_EQ(VmStreamFill(&s), -1);
        EXPECT_EQ(VmStreamPeek(&s), -1);
        EXPECT_EQ(reader.callsWithState, 0);
        // The end is reported once; the reader is not asked again.
        EXPECT_EQ(reader.callsAfterEnd, 0);
    }
}

TEST(ChunkStream, EmptyReaderEndsAtOnce) {
    vlVmState *state = VmOpen();
    struct Empty {
        static const char *Read(vlVmState *, void *, size_t *size) {
            *size = 0;
            // A null block of size 0 is how a reader reports the end of its data.
            return nullptr;
        }
    };
    vlVmStream s;
    VmStreamInit(&s, Empty::Read, nullptr, "=e");
    vlVmByteBuffer buffer{nullptr, 0};
    LoadCall call{&s, &buffer, nullptr};
    // The loader raises the error instead of returning it, so it must run inside a protected call.
    EXPECT_EQ(VmProtectedCall(state, LoadBody, &call, state->top - state->stack, 0), ERR_UNEXPECTEDEOF);
    // The buffer belongs to the caller, and the error skipped the rest of the load. It is released
    // here through the state, so this has to come before VmClose.
    VmBufferResize(state, &buffer, 0);
    VmClose(state);
}

// ---- VmDumpFunction ----------------------------------------------------------------
int32_t Native(vlVmState *) { return 0; }

TEST_F(ChunkFormat, DumpFunctionWritesScriptFunctionsOnly) {
    vlVmPrototype *p = Assemble(state, "LOADK 0 #1\nRETURN 0 2\n");
    ASSERT_NE(p, nullptr);
    vlVmClosure *script = VmNewScriptClosure(state, 0, &state->globals);
    script->script.prototype = p;
    VmSetClosure(state->top++, script);
    std::string out;
    EXPECT_EQ(VmDumpFunction(state, -1, AppendBytes, &out), 0);
    EXPECT_EQ(out, Dump(state, p));
    // Index 1 and index -1 name the same function. The string was not cleared, so the second dump
    // is appended to the first.
    EXPECT_EQ(VmDumpFunction(state, 1, AppendBytes, &out), 0);
    EXPECT_EQ(out, Dump(state, p) + Dump(state, p));

    // A native function, another value and an index without a value write
    // nothing.
    vlVmClosure *native = VmNewNativeClosure(state, 0);
    native->native.function = Native;
    VmSetClosure(state->top++, native);
    VmSetNumber(state->top++, 5);
    out.clear();
    // The stack now holds the script function, the native one and a number. So -2 is the native
    // function, -1 the number, 4 lies above the top and -4 below the first value.
    EXPECT_EQ(VmDumpFunction(state, -2, AppendBytes, &out), ERR_NOVLFUNC);
    EXPECT_EQ(VmDumpFunction(state, -1, AppendBytes, &out), ERR_NOVLFUNC);
    EXPECT_EQ(VmDumpFunction(state, 4, AppendBytes, &out), ERR_NOVLFUNC);
    EXPECT_EQ(VmDumpFunction(state, -4, AppendBytes, &out), ERR_NOVLFUNC);
    // An empty output shows that the refusal comes before the header is written; a caller's file
    // does not get a partial chunk.
    EXPECT_EQ(out, "");
    state->top -= 3;
}

// A closure that has upvalues is refused: its chunk's main function would
// get a closure without them.
TEST_F(ChunkFormat, DumpFunctionRefusesAClosureWithUpvalues) {
    vlVmPrototype *main = Assemble(state, R"(
  CLOSURE 0 0
  MOVE 0 0
  RETURN 0 2
  .function inner
    .upvalues 1
    GETUPVAL 0 0
    RETURN 0 2
  .end
)");
    ASSERT_NE(main, nullptr);
    vlVmClosure *cl = VmNewScriptClosure(state, 1, &state->globals);
    // The inner prototype is used without running the main function, so the closure and its
    // upvalue are put together by hand.
    cl->script.prototype = main->nested[0];
    // The upvalue refers to the slot at the current top, and the closure goes into the slot above
    // it. Raising top by two afterwards takes both into the stack.
    VmScriptUpvalues(cl)[0] = VmFindUpvalue(state, state->top);
    VmSetClosure(state->top + 1, cl);
    state->top += 2;
    std::string out;
    EXPECT_EQ(VmDumpFunction(state, -1, AppendBytes, &out), ERR_NOVLFUNC);
    EXPECT_EQ(out, "");
    // The open upvalue points into the stack, so it must be closed before its slot is dropped.
    VmCloseUpvalues(state, state->top - 2);
    state->top -= 2;
    // Its prototype written as a main function is refused by the loader.
    std::string chunk;
    // Writing the prototype directly goes around the check in VmDumpFunction. The header must come
    // first, and the null parent source means there is no source to share.
    vlVmWriteState w{state, AppendBytes, &chunk};
    VmWriteHeader(&w);
    VmWriteFunction(main->nested[0], nullptr, &w);
    EXPECT_EQ(LoadBytes(state, chunk), ERR_BADUPVALUES);
}

// ---- vlasm -o ------------------------------------------------------------------------
TEST_F(ChunkFormat, VlasmWritesChunkFiles) {
    // The paths come from the environment that ctest sets up; without them the test is skipped,
    // not failed.
    const char *bin = std::getenv("VL_BINARY_DIR");
    const char *src = std::getenv("VL_SOURCE_DIR");
    if (bin == nullptr || src == nullptr) GTEST_SKIP() << "run through ctest";
    const std::string vlasm = std::string(bin) + "/tools/vlasm/vlasm";
    const std::string listing = std::string(src) + "/runtime/vm/bench/interp_fib.vls";
    const std::string out = std::string(bin) + "/chunk_format_fib.vlb";
    // An old output file is removed first, so that the bytes read below must come from this run.
    std::remove(out.c_str());
    ASSERT_EQ(std::system((vlasm + " " + listing + " -o " + out).c_str()), 0);
    std::ifstream f(out, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string chunk = ss.str();
    vlVmPrototype *p = nullptr;
    ASSERT_EQ(LoadBytes(state, chunk, &p), 0);
    // The tool's file and the library's own dump must agree byte for byte.
    EXPECT_EQ(Dump(state, p), chunk);
    std::remove(out.c_str());
}

// python3 reads the writer's output on its own (runtime/vm/tests/chunk_parse.py):
// every record, count and string where the layout puts it, nothing left over.
TEST_F(ChunkFormat, Python3ReadsTheWrittenChunk) {
    const char *bin = std::getenv("VL_BINARY_DIR");
    const char *src = std::getenv("VL_SOURCE_DIR");
    if (bin == nullptr || src == nullptr) GTEST_SKIP() << "run through ctest";
    const std::string path = std::string(bin) + "/chunk_format_python.vlb";
    {
        // The inner block closes the file, which flushes it before python3 opens it.
        std::ofstream f(path, std::ios::binary);
        f << AssembleChunk(kListing);
    }
    const std::string command = "python3 " + std::string(src) + "/runtime/vm/tests/chunk_parse.py " + path;
    FILE *p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
    // If the script fails, its output is shown and the chunk file stays behind, since the
    // assertion returns before the removal.
    ASSERT_EQ(pclose(p), 0) << out;
    std::remove(path.c_str());
    EXPECT_EQ(out,
              "function source=@round.vl line=0 ups=0 params=0 vararg=0 maxstack=5 lines=1,1,1,2,2,2,2,3 "
              "locals=x:1-6 upnames= constants=['adder',2.5,'a\\x00b'] nested=2 code=8 ops=41,0,7,1,1,3,41,34\n"
              "  function source=@round.vl line=3 ups=1 params=1 vararg=0 maxstack=2 lines=10,10,10 locals= "
              "upnames=base constants=[] nested=0 code=3 ops=4,11,34\n"
              "  function source==elsewhere line=3 ups=0 params=0 vararg=1 maxstack=2 lines= locals= upnames= "
              "constants=[-0.125] nested=1 code=2 ops=1,34\n"
              "    function source==elsewhere line=29 ups=0 params=0 vararg=0 maxstack=2 lines= locals= upnames= "
              "constants=[] nested=0 code=1 ops=34\n");
}

// The fuzz target's seeds are valid chunks (written by vlasm -o): each
// loads and dumps back to its own bytes.
TEST_F(ChunkFormat, SeedCorpusChunksLoad) {
    const char *src = std::getenv("VL_SOURCE_DIR");
    if (src == nullptr) GTEST_SKIP() << "run through ctest";
    const std::string dir = std::string(src) + "/runtime/vm/fuzz/corpus/chunk_load_fuzz";
    DIR *d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    int32_t seeds = 0;
    while (dirent *e = readdir(d)) {
        // Skips the entries for the directory itself and its parent, along with hidden files.
        if (e->d_name[0] == '.') continue;
        std::ifstream f(dir + "/" + e->d_name, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        vlVmPrototype *p = nullptr;
        EXPECT_EQ(LoadBytes(state, ss.str(), &p), 0) << e->d_name;
        // A seed that failed to load leaves no prototype to dump. The loop goes on, so one run
        // names each bad seed.
        if (p != nullptr) {
            EXPECT_EQ(Dump(state, p), ss.str()) << e->d_name;
        }
        seeds++;
    }
    closedir(d);
    // Without a minimum, an empty directory would pass with nothing checked.
    EXPECT_GE(seeds, 5);
}

}  // namespace
