// Loading compiled chunks: a listing assembled and written to a chunk file
// as the test assembler's "-o" writes it, read back through VmLoad in small blocks and run
// with VmPCall against a registered command; damaged chunks give their
// codes and push nothing.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/vm/tests/api_test_util.h"
#include "runtime/vm/vm_chunk.h"
#include "tools/vlasm/src/vlasm_chunk.h"
#include "tools/vlasm/src/vlasm_listing.h"
#include "tools/vlasm/src/vlasm_run.h"

namespace {

using apitest::ApiTest;

// Calls "mul" (registered by the test) with 6 and "7" and stores the result
// in the global "r"; a nested function adds the upvalue-free path.
const char kListing[] =
    "GETGLOBAL 0 \"mul\"\nLOADK 1 #6\nLOADK 2 \"7\"\nCALL 0 3 2\nSETGLOBAL 0 \"r\"\n"
    "CLOSURE 1 0\nSETGLOBAL 1 \"f\"\nRETURN 0 1\n"
    ".function f\nLOADK 0 \"inner\"\nRETURN 0 2\n.end\n";

int32_t MulCommand(vlVmState *s) {
    VmPushNumber(s, GetArgNumber(s, 1) * GetArgNumber(s, 2));
    return 1;
}

// The chunk of the listing, as "vlasm IN.vls -o OUT.vlb" writes it.
std::string AssembleChunk(const char *listing) {
    std::string error;
    std::unique_ptr<vlAsmFunction> main = VlasmParse(listing, &error);
    EXPECT_TRUE(main != nullptr) << error;
    if (!main) return "";
    std::string chunk;
    EXPECT_EQ(VlasmWriteChunk(*main, "@test.vls", &chunk), 0);
    return chunk;
}

// Serves a file in blocks of `block` bytes.
struct FileReader {
    FILE *file;
    size_t block;
    std::vector<char> buffer;
    int32_t calls = 0;
};

const char *ReadFileBlock(vlVmState *state, void *data, size_t *size) {
    EXPECT_EQ(state, nullptr);  // readers are called without a state
    auto *r = static_cast<FileReader *>(data);
    r->calls++;
    r->buffer.resize(r->block);
    *size = std::fread(r->buffer.data(), 1, r->block, r->file);
    return *size == 0 ? nullptr : r->buffer.data();
}

struct MemoryReader {
    std::string bytes;
    bool served = false;
};

const char *ReadMemoryOnce(vlVmState *, void *data, size_t *size) {
    auto *r = static_cast<MemoryReader *>(data);
    if (r->served) {
        *size = 0;
        return nullptr;
    }
    r->served = true;
    *size = r->bytes.size();
    return r->bytes.data();
}

class LoadTest : public ApiTest {
  protected:
    void SetUp() override {
        ApiTest::SetUp();
        char pattern[] = "/tmp/vl_api_load_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        const vlVmCommand commands[] = {{"Mul", MulCommand}, {nullptr, nullptr}};
        ASSERT_EQ(Protected([&] {
                      VmPushCopy(state, VM_GLOBALS_INDEX);
                      RegisterCommands(state, nullptr, commands, 0);
                      VmSetTop(state, 0);
                  }),
                  0);
    }
    void TearDown() override {
        std::remove(path.c_str());
        rmdir(dir.c_str());
        ApiTest::TearDown();
    }
    void WriteFile(const std::string &bytes) {
        path = dir + "/chunk.vlb";
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }
    int32_t LoadMemory(const std::string &bytes) {
        MemoryReader r{bytes};
        return VmLoad(state, ReadMemoryOnce, &r, "mem");
    }

    std::string dir, path;
};

TEST_F(LoadTest, ChunkFileLoadsInBlocksAndRunsWithARegisteredCommand) {
    std::string chunk = AssembleChunk(kListing);
    ASSERT_GT(chunk.size(), size_t(VM_CHUNK_HEADER_SIZE));
    WriteFile(chunk);
    FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    FileReader reader{f, 7, {}};
    ASSERT_EQ(VmLoad(state, ReadFileBlock, &reader, "chunk.vlb"), 0);
    std::fclose(f);
    EXPECT_GT(reader.calls, 3);
    ASSERT_EQ(VmGetTop(state), 1);
    EXPECT_EQ(VmType(state, 1), VM_TFUNCTION);
    EXPECT_EQ(VmIsNativeFunction(state, 1), 0);
    VmGetFunctionEnv(state, 1);
    EXPECT_EQ(VmRawEqual(state, -1, VM_GLOBALS_INDEX), 1);
    VmSetTop(state, 1);
    ASSERT_EQ(VmPCall(state, 0, 0, 0), 0);
    EXPECT_EQ(VmGetTop(state), 0);
    EXPECT_EQ(VlasmGlobalText(state, "r"), "42");
    VmPushString(state, "f");
    VmGetTable(state, VM_GLOBALS_INDEX);
    ASSERT_EQ(VmCall(state, 0, 1), 0);
    EXPECT_STREQ(VmToString(state, -1), "inner");
    VmSetTop(state, 0);
}

TEST_F(LoadTest, ARunErrorOfTheLoadedChunkIsTheCallsResult) {
    // "mul" with a table argument: the argument reader's code comes back.
    std::string chunk = AssembleChunk("GETGLOBAL 0 \"mul\"\nLOADK 1 #6\nNEWTABLE 2 0 0\nCALL 0 3 2\nRETURN 0 1\n");
    ASSERT_EQ(LoadMemory(chunk), 0);
    gErrorArgNumber = 0;
    EXPECT_EQ(VmPCall(state, 0, 0, 0), ERR_NUMEXPECTED);
    EXPECT_EQ(gErrorArgNumber, 2);
    VmSetTop(state, 0);
}

TEST_F(LoadTest, DamagedChunksGiveTheirCodesAndPushNothing) {
    std::string good = AssembleChunk(kListing);
    ASSERT_FALSE(good.empty());
    std::string badSignature = good;
    badSignature[0] = 'X';
    std::string badSize = good;
    badSize[7] = 8;  // 8-byte instructions
    struct Row {
        const char *name;
        std::string bytes;
        int32_t code;
    } rows[] = {
        {"Empty", "", ERR_UNEXPECTEDEOF},
        {"HeaderOnly", good.substr(0, VM_CHUNK_HEADER_SIZE), ERR_UNEXPECTEDEOF},
        {"CutInTheMiddle", good.substr(0, good.size() / 2), ERR_UNEXPECTEDEOF},
        {"BadSignature", badSignature, ERR_BADSIGNATURE},
        {"BadSizeByte", badSize, ERR_VMMISMATCH},
        {"Text", "print(1)", ERR_BADSIGNATURE},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        VmPushNumber(state, 1);
        EXPECT_EQ(LoadMemory(r.bytes), r.code);
        EXPECT_EQ(VmGetTop(state), 1);
        EXPECT_EQ(VmToNumber(state, 1), 1);
        VmSetTop(state, 0);
    }
    // The machine is still usable after the failed loads.
    ASSERT_EQ(LoadMemory(good), 0);
    EXPECT_EQ(VmPCall(state, 0, 0, 0), 0);
    EXPECT_EQ(VlasmGlobalText(state, "r"), "42");
}

}  // namespace
