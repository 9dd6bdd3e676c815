// The host functions of the requester table.
#include <cstdio>

#include "base/path_strings.h"
#include "platform/linux/memory.h"
#include "platform/linux/requester.h"
#include "runtime/plugins/plugin_tables.h"

namespace {

// Plug-in requests are passed to the platform's dialogs, and the chosen path is copied into the
// plug-in's buffer. No buffer size is passed in, so the plug-in must supply the 1024 bytes that
// the interface states.
constexpr int32_t kPathBufferSize = 1024;

}  // namespace

int32_t HostSystemRequest(const char *title, const char *text, const char *buttons)
{
    return ShowMessageBox(title, text, buttons, MSGBOX_ICON_INFO);
}

int32_t HostFileRequest(const char *title, char *buffer)
{
    vlFileRequestResult result{};
    RunFileRequester(title, "#?", FILEREQ_OPEN, nullptr, nullptr, &result);
    int32_t chosen = 0;
    if (result.ok && result.count > 0 && result.files != nullptr) {
        // The directory goes in first because AppendPathPart extends the text already there; its
        // result becomes the answer. Without a choice the buffer stays untouched.
        std::snprintf(buffer, kPathBufferSize, "%s", result.directory != nullptr ? result.directory : "");
        chosen = AppendPathPart(buffer, result.files, kPathBufferSize);
    }
    FreeMemory(result.directory);
    FreeMemory(result.files);
    return chosen;
}

int32_t HostPathRequest(const char *title, char *buffer)
{
    char *path = nullptr;
    // A path that came with any result but 1 is still freed.
    if (RunPathRequester(title, FILEREQ_OPEN, nullptr, &path) != 1 || path == nullptr) {
        FreeMemory(path);
        return 0;
    }
    std::snprintf(buffer, kPathBufferSize, "%s", path);
    FreeMemory(path);
    return 1;
}
