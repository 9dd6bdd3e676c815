// What the dos library's tests share: a temporary directory per test,
// whole-file reads and writes, python3 runs of the cross-checking script
// libs/tests/dos_formats.py, and command calls whose arguments are pushed
// by the test itself (tables, functions).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "libs/tests/command_harness.h"

namespace dostest {

inline std::string ReadWhole(const std::string &path) {
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, got);
    fclose(f);
    return out;
}

inline bool WriteWhole(const std::string &path, const std::string &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

// Runs a command line and gives its standard output; *status its exit status.
inline std::string RunCapture(const std::string &command, int *status) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) {
        *status = -1;
        return out;
    }
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, got);
    *status = pclose(p);
    return out;
}

// "python3 <source>/libs/tests/dos_formats.py <arguments>".
inline std::string FormatsScript() {
    const char *src = std::getenv("VL_SOURCE_DIR");
    return std::string("/usr/bin/python3 ") + (src != nullptr ? src : ".") + "/libs/tests/dos_formats.py";
}

// Calls the command with arguments pushed by `push`.
inline libtest::Outcome CallPushed(const char *name, const std::function<void(vlVmState *)> &push) {
    vlVmState *state = libtest::Machine();
    const int32_t base = VmGetTop(state);
    std::string lower(name);
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    libtest::PushCommand(state, lower.c_str());
    push(state);
    return libtest::RunCall(state, base);
}

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        gQuietFlag = 1;  // no "Opening file" status lines
        char pattern[] = "/tmp/vl_dos_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        libtest::Call("CloseFile", {1});
        libtest::Call("CloseFile", {2});
        libtest::Call("CloseFile", {3});
        const std::string command = "chmod -R u+rwx '" + dir_ + "' 2>/dev/null; rm -rf '" + dir_ + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    std::string Path(const std::string &name) const { return dir_ + "/" + name; }

    std::string dir_;
};

}  // namespace dostest
