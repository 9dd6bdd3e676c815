/*
 * Moves text and brushes between the script and the desktop clipboard, and answers small queries
 * about memory, errors and locale. Clipboard data travels in a vlClipboardData record whose type
 * number tells which members count. Brush work goes through gSystemObjectHooks, so each hook is
 * tested for NULL before it is used. Commands push their results and return how many there are, or
 * return an error code with nothing for the script to read.
 */
#include "libs/system/commands/system_clipboard.h"

#include "base/error_codes.h"
#include "platform/linux/clipboard.h"
#include "platform/linux/memory.h"
#include "platform/linux/process.h"
#include "platform/linux/sysinfo.h"
#include "platform/linux/time_locale.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/core/object_registry.h"
#include "runtime/core/startup_hooks.h"
#include "runtime/vm/vm_aux.h"

namespace {

// GetMemoryInfo's types (CHIPMEMORY, FASTMEMORY): both read the free memory.
enum : int32_t { MEMORY_CHIP = 0, MEMORY_FAST = 1 };
// CollectGarbage purges all four kinds of released objects.
constexpr int32_t kAllReleasedKinds = 1 | 2 | 4 | 8;

}  // namespace

int32_t CmdSetClipboard(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const int32_t type = GetArgInteger(state, 1);
    vlClipboardData data{};
    if (type == CLIPBOARD_TEXT) {
        // The record only borrows the argument's bytes; the cast is there because its text member
        // is not const, and nothing is freed here afterwards.
        data.text = const_cast<char *>(GetArgString(state, 2, nullptr));
    } else if (type == CLIPBOARD_IMAGE) {
        const vlObjectRef ref = GetArgObjectRef(state, 2);
        vlObjectHeader *brush = nullptr;
        vlErrorCode e = FindObjectOrError(OBJ_BRUSH, &ref, ERR_FINDBRUSH, &brush);
        if (e == 0)
            e = gSystemObjectHooks.GetBrushClipboardData ? gSystemObjectHooks.GetBrushClipboardData(brush, &data)
                                                         : ERR_FINDBRUSH;
        // Leaving here keeps the clipboard as it was when the brush is not found or its pictures
        // cannot be had.
        if (e != 0) return e;
    } else {
        return ERR_WRONGUSAGE;
    }
    return SetClipboardContentsHook(type, &data);
}

int32_t CmdGetClipboard(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    vlClipboardData data{};
    int32_t type = CLIPBOARD_EMPTY;
    const int32_t e = GetClipboardContentsHook(state, &data, &type);
    if (e != 0) return e;
    // The type is pushed first, so it is the first result in every successful case, followed by
    // the text or the brush handle.
    VmPushNumber(state, type);
    if (type == CLIPBOARD_TEXT) {
        VmPushString(state, data.text != nullptr ? data.text : "");
        // The text belongs to this command once the hook has filled the record, so it is freed
        // after the push.
        FreeMemory(data.text);
        return 2;
    }
    if (type == CLIPBOARD_IMAGE) {
        const int32_t made = gSystemObjectHooks.PushClipboardBrush ? gSystemObjectHooks.PushClipboardBrush(state, &data)
                                                                : ERR_CLIPOPEN;
        // The hook has pushed the brush handle above the type, which makes two results; its error
        // code replaces both.
        return made != 0 ? made : 2;
    }
    // Any other type, such as CLIPBOARD_EMPTY, comes back alone with no data.
    return 1;
}

int32_t CmdPeekClipboard(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    int32_t type = CLIPBOARD_EMPTY;
    const int32_t e = PeekClipboardTypeHook(state, &type);
    if (e != 0) return e;
    VmPushNumber(state, type);
    return 1;
}

int32_t CmdClearClipboard(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    return ClearClipboardContentsHook();
}

int32_t CmdCollectGarbage(vlVmState *state) {
    CheckArgCount(state, 0, 1);
    const int32_t threshold = GetArgIntegerOpt(state, 1, 0);
    // A negative threshold counts as 0, because the cast to unsigned would turn -1 into
    // 4294967295.
    VmSetGcThreshold(state, static_cast<uint32_t>(threshold < 0 ? 0 : threshold));
    CallHook(gSystemObjectHooks.PurgeReleasedObjects, state, kAllReleasedKinds);
    return 0;
}

int32_t CmdGCInfo(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    VmPushNumber(state, VmGetGcCount(state));
    VmPushNumber(state, VmGetGcThreshold(state));
    return 2;
}

int32_t CmdGetMemoryInfo(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const int32_t type = GetArgInteger(state, 1);
    // The type is only checked: both accepted values lead to the same free memory figure.
    if (type != MEMORY_CHIP && type != MEMORY_FAST) return ERR_WRONGUSAGE;
    VmPushNumber(state, static_cast<double>(GetFreeMemory()));
    return 1;
}

int32_t CmdGetErrorName(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const int32_t code = GetArgInteger(state, 1);
    char text[1024];
    // The text is built in a local buffer, then pushed as a script string.
    ErrorMessageText(code, text, sizeof text);
    VmPushString(state, text);
    return 1;
}

int32_t CmdGetSystemLanguage(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    VmPushNumber(state, GetLanguageId());
    return 1;
}

int32_t CmdGetSystemCountry(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    VmPushNumber(state, GetCountryId());
    return 1;
}

int32_t CmdOpenURL(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    // The address is xdg-open's one argument: nothing in it is split or
    // read as a redirection.
    return LaunchUrl(GetArgString(state, 1, nullptr));
}
