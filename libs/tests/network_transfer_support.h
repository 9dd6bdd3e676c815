// Calls of DownloadFile and UploadFile with an options table and an
// optional progress callback (a native function that records each table it
// receives), for the transfer tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "libs/tests/network_peers.h"
#include "runtime/core/errors.h"
#include "base/run_globals.h"
#include "runtime/vm/vm_aux.h"

namespace nettest {

using Options = std::vector<std::pair<std::string, libtest::Value>>;

// What the progress callback saw, and what it answers.
struct Progress {
    std::vector<double> counts, totals;
    std::vector<std::string> userdata;
    int32_t answer = 0;          // 1 aborts the transfer
    bool answerString = false;   // answer with a string instead of a number
};
inline Progress *gProgress = nullptr;

inline int32_t RecordProgress(vlVmState *state) {
    VmPushString(state, "count");
    VmGetTable(state, 1);
    gProgress->counts.push_back(VmToNumber(state, -1));
    VmPushString(state, "total");
    VmGetTable(state, 1);
    gProgress->totals.push_back(VmToNumber(state, -1));
    VmPushString(state, "userdata");
    VmGetTable(state, 1);
    if (VmType(state, -1) == VM_TSTRING) gProgress->userdata.push_back(VmToString(state, -1));
    if (gProgress->answerString) VmPushString(state, "go on");
    else VmPushNumber(state, gProgress->answer);
    return 1;
}

// Calls `command` (downloadfile or uploadfile) with the URL, the options
// (a table when not empty or when `table` is set; UploadFile always has one) and, with `progress`,
// the recording callback and optionally a userdata string.
inline libtest::Outcome Transfer(const char *command, const std::string &url, const Options &options = {},
                                 Progress *progress = nullptr, const char *userdata = nullptr,
                                 bool table = false) {
    vlVmState *state = Machine();
    const int32_t base = VmGetTop(state);
    libtest::PushCommand(state, command);
    VmPushBytes(state, url.data(), url.size());
    if (table || !options.empty() || progress != nullptr) {
        VmNewTable(state);
        for (const auto &field : options) {
            VmPushString(state, field.first.c_str());
            libtest::PushValue(state, field.second);
            VmSetTable(state, -3);
        }
    }
    if (progress != nullptr) {
        gProgress = progress;
        VmPushNativeClosure(state, RecordProgress, 0);
        if (userdata != nullptr) VmPushString(state, userdata);
    }
    return libtest::RunCall(state, base);
}

inline libtest::Outcome Download(const std::string &url, const Options &options = {}, Progress *progress = nullptr,
                                 const char *userdata = nullptr) {
    return Transfer("downloadfile", url, options, progress, userdata);
}

inline libtest::Outcome Upload(const std::string &url, const Options &options = {}, Progress *progress = nullptr) {
    return Transfer("uploadfile", url, options, progress, nullptr, true);
}

// The first result, or a nil value when the call failed or gave none.
inline libtest::Value First(const libtest::Outcome &o) {
    return o.error == 0 && !o.results.empty() ? o.results[0] : libtest::Value();
}

// The message of the last error's code with its arguments.
inline std::string LastMessage(int32_t code) {
    char text[1024];
    ErrorMessageText(code, text, sizeof text);
    return text;
}

}  // namespace nettest
