// A temporary directory for the cross-checks with outside tools (under
// VL_TEST_TMP when set, else /tmp), removed with everything in it at the
// end of its scope, and whole-file reads.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/tests/support/run_program.h"

inline std::vector<uint8_t> ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class TempDir {
public:
    // `stem` names the directory: <base>/<stem>-XXXXXX.
    explicit TempDir(const char *stem) {
        const char *base = std::getenv("VL_TEST_TMP");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + stem + "-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) path_ = buf.data();
    }
    ~TempDir() {
        if (!path_.empty()) RunProgram({"rm", "-rf", path_});
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};
