// Test helpers for the file, path and process tests: a temporary directory
// that is removed with everything in it, and small file utilities.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Owns a fresh directory under /tmp. If creation fails the path stays empty, which callers can
// test, and the destructor then removes nothing.
class vlTestDir {
public:
    vlTestDir()
    {
        char pattern[] = "/tmp/vl-files-test-XXXXXX";
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
        const char *made = mkdtemp(pattern);
        path_ = made != nullptr ? made : "";
    }
    ~vlTestDir()
    {
        if (!path_.empty()) {
            std::string command = "rm -rf '" + path_ + "'";
            int unused = std::system(command.c_str());
            (void)unused;
        }
    }
    // A copy would delete the same directory a second time, possibly while the other object still
    // uses it.
    vlTestDir(const vlTestDir &) = delete;
    vlTestDir &operator=(const vlTestDir &) = delete;

    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline bool WriteWholeFile(const std::string &path, const std::string &data)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    size_t put = std::fwrite(data.data(), 1, data.size(), f);
    // fclose comes first so the file is closed even after a short write, and because buffered data
    // may fail to reach the disk just then.
    return std::fclose(f) == 0 && put == data.size();
}

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string ReadWholeFile(const std::string &path)
{
    std::string data;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return data;
    char block[4096];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, f)) > 0)
        data.append(block, got);
    std::fclose(f);
    return data;
}

inline bool FileExists(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

// Changes the current directory for the lifetime of the object.
class vlScopedCwd {
public:
    explicit vlScopedCwd(const std::string &path)
    {
        char buffer[4096];
        if (getcwd(buffer, sizeof buffer) != nullptr)
            previous_ = buffer;
        ok_ = chdir(path.c_str()) == 0;
    }
    ~vlScopedCwd()
    {
        // Stops the whole run, since later tests would otherwise work in the wrong directory.
        if (!previous_.empty() && chdir(previous_.c_str()) != 0)
            std::abort();
    }
    bool ok() const { return ok_; }

private:
    std::string previous_;
    bool ok_ = false;
};
