/*
 * Fills in the defaults of the run, display and start-up records and manages the heap strings they
 * own. Names and values are copied into blocks of their own, so callers keep their text. Released
 * pointers in gStartupOptions are set to NULL, which lets the reset and the shutdown both run the
 * same free code.
 */
#include "runtime/core/settings.h"

#include <cstring>

#include "base/error_codes.h"
#include "platform/linux/memory.h"

vlStartupOptions gStartupOptions = {};

namespace {

char *CopyText(const char *text) {
    size_t n = strlen(text);
    // Keeps n + 1 within the int32_t that AllocMemory takes; longer text gives NULL, just like a
    // failed allocation.
    if (n >= 0x7FFFFFF0u) return nullptr;
    char *copy = static_cast<char *>(AllocMemory(int32_t(n + 1), 0));
    if (copy) memcpy(copy, text, n + 1);
    return copy;
}

}  // namespace

void SetDisplaySettingDefaults(vlDisplaySettings *display) {
    // Must come first: it would wipe the -1 and -100000 marks set below.
    memset(display, 0, sizeof *display);
    display->screenWidth = -1;
    display->screenHeight = -1;
    display->depth = -1;
    display->hideTitleBar = -1;
    display->backfill.startColor = -1;
    display->backfill.endColor = -1;
    display->backfill.pictureX = -100000;
    display->backfill.pictureY = -100000;
    display->backfill.transparentColor = -1;
}

void SetRunSettingDefaults(vlRunSettings *settings) {
    settings->soundTag4Value = 30;
    settings->executableTypes = 0x200;
    settings->recorderFrameRate = 50;
    settings->recorderQuality = 90;
}

void FreeStartupOptions() {
    FreeMemory(gStartupOptions.exportCommands);
    FreeMemory(gStartupOptions.exportConstants);
    FreeMemory(gStartupOptions.exportPlugins);
    FreeMemory(gStartupOptions.skipPlugins);
    gStartupOptions.exportCommands = nullptr;
    gStartupOptions.exportConstants = nullptr;
    gStartupOptions.exportPlugins = nullptr;
    gStartupOptions.skipPlugins = nullptr;
    for (char *&icon : gStartupOptions.iconPaths) {
        FreeMemory(icon);
        icon = nullptr;
    }
}

void ResetStartupOptions() {
    // The old strings go first, as the assignment below overwrites their only pointers.
    FreeStartupOptions();
    gStartupOptions = vlStartupOptions{};
    strcpy(gStartupOptions.audioDevice, "default");
}

vlUserArgument *AppendUserArgument(vlRunSettings *settings, const char *name, const char *value) {
    vlUserArgument *a = static_cast<vlUserArgument *>(AllocMemory(sizeof(vlUserArgument), 1));
    if (!a) return nullptr;
    a->name = CopyText(name ? name : "");
    // A failure frees the entry before it is linked, so the list stays unchanged.
    if (!a->name || (value && SetUserArgumentValue(a, value) != 0)) {
        FreeMemory(a->name);
        FreeMemory(a);
        return nullptr;
    }
    // Following the address of each link lets an empty list take the same path as a filled one.
    vlUserArgument **tail = &settings->userArguments;
    while (*tail) tail = &(*tail)->next;
    *tail = a;
    return a;
}

int32_t SetUserArgumentValue(vlUserArgument *argument, const char *value) {
    // Copying before freeing keeps the old value when memory runs out, and allows `value` to point
    // into it.
    char *copy = value ? CopyText(value) : nullptr;
    if (value && !copy) return ERR_MEM;
    FreeMemory(argument->value);
    argument->value = copy;
    return 0;
}

void FreeUserArguments(vlRunSettings *settings) {
    while (settings->userArguments) {
        vlUserArgument *next = settings->userArguments->next;
        FreeMemory(settings->userArguments->name);
        FreeMemory(settings->userArguments->value);
        FreeMemory(settings->userArguments);
        settings->userArguments = next;
    }
}
