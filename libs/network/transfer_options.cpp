// The options table of DownloadFile and UploadFile.
#include <cstdio>
#include <cstring>

#include "libs/network/url_transfer.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_aux.h"

namespace {

constexpr int32_t FTPASCII = 97;
constexpr int32_t FTPBINARY = 105;
constexpr int32_t kOptionsIndex = 2;

// Pushes the field of the options table; 1 when it is present (it stays
// pushed), else 0 (nothing pushed).
int32_t PushOption(vlVmState *state, const char *name) {
    VmPushString(state, name);
    VmGetTable(state, kOptionsIndex);
    if (VmType(state, -1) > VM_TNIL) return 1;
    VmSetTop(state, -2);
    return 0;
}

// A string field copied into a buffer of VL_OPTION_TEXT + 1 bytes: 1 when
// present, 0 when absent, -1 when longer than VL_OPTION_TEXT.
int32_t ReadOptionText(vlVmState *state, const char *name, char *buffer) {
    if (!PushOption(state, name)) return 0;
    size_t length = 0;
    const char *text = CheckFieldString(state, -1, &length, name);
    const bool fits = length <= VL_OPTION_TEXT;
    if (fits) {
        memcpy(buffer, text, length);
        buffer[length] = 0;
    }
    VmSetTop(state, -2);
    return fits ? 1 : -1;
}

// A string field that stays on the stack (its bytes stay alive while the
// command runs, whatever a callback does to the table).
const char *KeepOptionBytes(vlVmState *state, const char *name, size_t *length) {
    *length = 0;
    if (!PushOption(state, name)) return nullptr;
    return CheckFieldString(state, -1, length, name);
}

bool HasLineBreak(const char *text) { return strchr(text, '\r') != nullptr || strchr(text, '\n') != nullptr; }

}  // namespace

vlErrorCode ReadTransferOptions(vlVmState *state, int32_t upload, vlTransferOptions *options) {
    memset(options, 0, sizeof *options);
    options->transferType = 'i';
    options->redirect = 1;
    strcpy(options->postType, "application/x-www-form-urlencoded");
    snprintf(options->userAgent, sizeof options->userAgent, "Vallorium %d.%d", 5, 3);
    if (VmGetTop(state) < kOptionsIndex || VmType(state, kOptionsIndex) == VM_TNIL) return 0;
    CheckArgTable(state, kOptionsIndex);
    int32_t mode = FTPBINARY;
    GetTableFieldNumber(state, kOptionsIndex, "transfermode", &mode, nullptr);
    if (mode != FTPBINARY && mode != FTPASCII) return ERR_WRONGUSAGE;
    options->transferType = mode == FTPASCII ? 'a' : 'i';
    GetTableFieldNumber(state, kOptionsIndex, "silentfail", &options->silentFail, nullptr);
    options->hasFile = ReadOptionText(state, "file", options->file);
    options->hasProxy = ReadOptionText(state, "proxy", options->proxy);
    bool tooLong = options->hasFile < 0 || options->hasProxy < 0;
    if (upload) {
        options->data = KeepOptionBytes(state, "data", &options->dataLength);
        if (options->data != nullptr && options->hasFile) return ERR_WRONGUSAGE;
        if (options->data != nullptr && options->dataLength == 0) return ERR_WRONGUSAGE;
    } else {
        GetTableFieldNumber(state, kOptionsIndex, "fail404", &options->fail404, nullptr);
        GetTableFieldNumber(state, kOptionsIndex, "redirect", &options->redirect, nullptr);
        options->post = KeepOptionBytes(state, "post", &options->postLength);
        if (options->post != nullptr && options->postLength == 0) return ERR_WRONGUSAGE;
        const int32_t postType = ReadOptionText(state, "posttype", options->postType);
        const int32_t userAgent = ReadOptionText(state, "useragent", options->userAgent);
        tooLong = tooLong || postType < 0 || userAgent < 0;
        // Either would end its header line and start another.
        if (!tooLong && (HasLineBreak(options->postType) || HasLineBreak(options->userAgent)))
            return ERR_WRONGUSAGE;
    }
    return tooLong ? ERR_NAMETOOLONG : 0;
}
