// A fresh folder (mkdtemp) for one test, into which test plug-in variants
// (built into VL_TEST_PLUGIN_DIR) are copied under the names a test wants,
// and the log file that the test plug-in writes (VL_TESTPLUGIN_LOG). The
// folder and everything in it is removed afterwards.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

inline std::string ReadWholeFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool WriteWholeFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

// 1 when `text` has the shape: '9' stands for a digit, 'A' for an upper-case
// and 'a' for a lower-case letter, any other character for itself.
inline bool HasShape(const std::string &text, const std::string &shape) {
    if (text.size() != shape.size()) return false;
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i], s = shape[i];
        const bool ok = s == '9' ? (c >= '0' && c <= '9')
                        : s == 'A' ? (c >= 'A' && c <= 'Z')
                        : s == 'a' ? (c >= 'a' && c <= 'z')
                                   : c == s;
        if (!ok) return false;
    }
    return true;
}

class PluginFolder {
public:
    PluginFolder() {
        char pattern[] = "/tmp/vl_plugins_XXXXXX";
        if (mkdtemp(pattern) != nullptr) dir_ = pattern;
        setenv("VL_TESTPLUGIN_LOG", Path("plugin.log").c_str(), 1);
    }
    ~PluginFolder() {
        unsetenv("VL_TESTPLUGIN_LOG");
        if (dir_.empty()) return;
        chmod(dir_.c_str(), 0700);
        std::string command = "rm -rf '" + dir_ + "'";
        if (system(command.c_str()) != 0) std::perror("rm");
    }
    PluginFolder(const PluginFolder &) = delete;
    PluginFolder &operator=(const PluginFolder &) = delete;

    const std::string &dir() const { return dir_; }
    std::string Path(const std::string &name) const { return dir_ + "/" + name; }
    // A program path inside the folder, as the scan receives it.
    std::string ProgramPath() const { return Path("ValloriumPlayer"); }

    // Copies the variant's module (VL_TEST_PLUGIN_DIR/<variant>.vlp) as `name`.
    bool Install(const std::string &variant, const std::string &name) const {
        return Copy(std::string(VL_TEST_PLUGIN_DIR) + "/" + variant + ".vlp", Path(name));
    }
    static bool Copy(const std::string &from, const std::string &to) {
        std::string bytes = ReadWholeFile(from);
        return !bytes.empty() && WriteWholeFile(to, bytes) && chmod(to.c_str(), 0755) == 0;
    }
    // What the test plug-ins logged, one "<variant> <entry point>" per line.
    std::string Log() const { return ReadWholeFile(Path("plugin.log")); }
    void ClearLog() const { unlink(Path("plugin.log").c_str()); }

private:
    std::string dir_;
};
