// The test ske files: python3 tests/tools/ske_fixtures.py writes them once
// per test program into a fresh folder (removed at exit); helpers read one
// into memory and run the reader on it with the test host.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "plugins/kavro/tavlin_reader.h"
#include "plugins/kavro/tests/support/memory_stream.h"
#include "plugins/kavro/tests/support/test_host.h"

namespace kavrotest {

inline std::string ReadWhole(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool WriteWhole(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

inline bool Run(const std::string &command)
{
    return system(command.c_str()) == 0;
}

// A fresh folder under /tmp, removed with everything in it at exit.
class TempFolder {
public:
    TempFolder()
    {
        char pattern[] = "/tmp/vl_kavro_XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            dir_ = pattern;
    }
    ~TempFolder()
    {
        if (!dir_.empty() && !Run("rm -rf '" + dir_ + "'"))
            perror("rm");
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    const std::string &dir() const { return dir_; }
    std::string Path(const std::string &name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

// The folder of the written fixtures (empty when python3 failed).
inline const std::string &FixtureDir()
{
    static TempFolder folder;
    static const bool written =
        !folder.dir().empty() &&
        Run("python3 '" VL_KAVRO_SKE_TOOLS "/ske_fixtures.py' '" + folder.dir() + "'");
    static const std::string empty;
    return written ? folder.dir() : empty;
}

inline std::string Fixture(const std::string &name)
{
    return ReadWhole(FixtureDir() + "/" + name);
}

// ReadTavlinFile on the bytes with a fresh log; the record and list stay
// the caller's to free.
inline int ReadBytes(const std::string &bytes, Tavlin *record, TavlinTextureList *list)
{
    Host().log.clear();
    MemoryFile file = {reinterpret_cast<const uint8_t *>(bytes.data()), int64_t(bytes.size()), 0};
    TavlinStream stream = MemoryStream(&file);
    return ReadTavlinFile(record, list, &stream);
}

// A test with the plug-in's host installed (no player tables but the C
// runtime's); every block the plug-in took must be back at the end.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime_ = MakeCRuntime(nullptr);
        InstallHost(&base_, &runtime_, others_);
    }
    void TearDown() override
    {
        ClosePlugin();
        EXPECT_EQ(Host().liveBlocks, 0) << "blocks left";
    }
    vlCRuntimeTable runtime_;
    vlPluginBase base_;
    const vlPluginBase *others_ = nullptr;
};

}  // namespace kavrotest
