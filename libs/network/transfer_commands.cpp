// DownloadFile, UploadFile and IsOnline.
#include <cstdio>
#include <cstring>

#include "libs/network/network_events.h"
#include "libs/network/network_library.h"
#include "libs/network/network_settings.h"
#include "libs/network/url_transfer.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "base/run_globals.h"
#include "runtime/vm/vm_aux.h"

namespace {

// Redirects a download follows at most.
constexpr int32_t kMaxRedirects = 5;
// The largest body kept in memory (one allocation).
constexpr uint64_t kBodyLimit = 0x7fffffff;
// The stream buffer of a downloaded file.
constexpr int32_t kBodyFileBuffer = 1 << 16;

// Releases what a transfer owns, whatever stage it reached: fields never filled are still null
// from the zeroed vlTransfer. The file goes before fileBuffer because its stream uses that buffer
// until it is closed.
void EndTransfer(vlTransfer *transfer) {
    CloseTransferConnection(transfer, &transfer->data);
    CloseTransferConnection(transfer, &transfer->control);
    if (transfer->file != nullptr) CloseFileHandle(transfer->file);
    transfer->file = nullptr;
    FreeMemory(transfer->fileBuffer);
    transfer->fileBuffer = nullptr;
    FreeUrlParts(&transfer->url);
    FreeMemory(transfer->redirect);
    transfer->redirect = nullptr;
    FreeMemory(transfer->body.block);
    transfer->body = vlReceiveTarget{};
}

// The URL loop: one conversation per URL, a redirect starting the next.
vlErrorCode RunTransfer(vlTransfer *transfer, const char *encodedUrl) {
    const vlTransferOptions *o = transfer->options;
    char *current = nullptr;
    const char *url = encodedUrl;
    vlErrorCode e = 0;
    // The redirect allowance counts down: the first URL passes 5 to HttpTransfer, the URL after
    // the fifth redirect passes 0. Each URL goes through SplitUrl again, so the scheme and proxy
    // checks hold for redirect targets too.
    for (int32_t redirects = 0;; redirects++) {
        e = SplitUrl(url, &transfer->url);
        if (e != 0) break;
        if (transfer->upload && transfer->url.scheme == VL_SCHEME_HTTP) {
            e = ERR_WRONGUSAGE;
            break;
        }
        const char *host = transfer->url.host;
        int32_t port = transfer->url.port;
        char *proxyHost = nullptr;
        if (o->hasProxy) {
            // A proxy only replaces the address to connect to; transfer->url keeps the target's
            // own host and port.
            if (transfer->url.scheme != VL_SCHEME_HTTP) {
                e = ERR_WRONGUSAGE;
                break;
            }
            e = SplitProxy(o->proxy, &proxyHost, &port);
            if (e != 0) break;
            host = proxyHost;
        }
        e = OpenTransferConnection(transfer, host, port, &transfer->control);
        // The proxy name is needed only for the connect, so it is freed before the result is
        // looked at. Without a proxy it is null and host belongs to transfer->url.
        FreeMemory(proxyHost);
        if (e != 0) break;
        if (transfer->url.scheme == VL_SCHEME_FTP) {
            e = FtpTransfer(transfer);
            break;
        }
        e = HttpTransfer(transfer, url, kMaxRedirects - redirects);
        if (e != 0 || transfer->redirect == nullptr) break;
        // The next URL: the connection and the parts of this one go first.
        CloseTransferConnection(transfer, &transfer->control);
        // SplitUrl zeroes the record without freeing it, so the old parts must be released before
        // the next round. The old current can go only now, after HttpTransfer has finished with
        // url, which points to it. Ownership of redirect then moves to current, and clearing the
        // field keeps EndTransfer from freeing the same block again.
        FreeUrlParts(&transfer->url);
        FreeMemory(current);
        current = transfer->redirect;
        transfer->redirect = nullptr;
        url = current;
    }
    FreeMemory(current);
    return e;
}

// The common frame of DownloadFile and UploadFile.
int32_t TransferCommand(vlVmState *state, int32_t upload) {
    CheckArgCount(state, upload ? 2 : 1, 4);
    size_t urlLength = 0;
    const char *url = GetArgString(state, 1, &urlLength);
    // Counted before ReadTransferOptions, which may leave the data or post string on the stack;
    // counted later, that string could pass for a callback or userdata argument.
    const int32_t arguments = VmGetTop(state);
    if (arguments >= 3) CheckArgFunction(state, 3);
    vlTransferOptions options;
    vlErrorCode e = ReadTransferOptions(state, upload, &options);
    // An error in the options table ends the command here, so silentfail does not turn it into
    // results.
    if (e != 0) return e;
    vlTransfer transfer{};
    transfer.state = state;
    transfer.upload = upload;
    transfer.callback = arguments >= 3 ? 1 : 0;
    transfer.userdata = arguments >= 4 ? 1 : 0;
    transfer.options = &options;
    transfer.body.grow = 1;
    transfer.body.limit = kBodyLimit;
    e = StartSocketLayer();
    // The file is opened before any connection is made, so a missing upload file fails without
    // network traffic.
    if (e == 0 && upload && options.hasFile) {
        transfer.file = OpenFileHandle(options.file, FILEMODE_READ);
        if (transfer.file == nullptr) {
            SetErrorArgString(options.file);
            e = ERR_READFILE;
        } else {
            SeekFile(transfer.file, 0, SEEKMODE_END);
            // This seek rewinds the file for sending, and its result is taken as the position
            // before the move, which is the size. A negative result counts as 0.
            const int64_t end = SeekFile(transfer.file, 0, SEEKMODE_START);
            transfer.uploadSize = end > 0 ? static_cast<uint64_t>(end) : 0;
        }
    }
    char *encoded = nullptr;
    if (e == 0) {
        encoded = EncodeUrl(url, urlLength, nullptr);
        if (encoded == nullptr) e = ERR_MEM;
    }
    if (e == 0) e = RunTransfer(&transfer, encoded);
    FreeMemory(encoded);
    // The body is pushed while body.block still exists, since EndTransfer frees it. A download
    // into a file pushes an empty string in its place, so a script gets two results either way.
    if (e == 0 && !upload) {
        if (options.hasFile) VmPushString(state, "");
        else if (transfer.body.block == nullptr) VmPushString(state, "");
        else VmPushBytes(state, reinterpret_cast<const char *>(transfer.body.block), transfer.body.used);
    }
    const uint64_t bodyBytes = transfer.bodyBytes;
    EndTransfer(&transfer);
    // With silentfail a failure becomes two results, the message and -1, even for an upload, which
    // returns nothing on success.
    if (e != 0 && options.silentFail) {
        char message[1024];
        ErrorMessageText(e, message, sizeof message);
        VmPushString(state, message);
        VmPushNumber(state, -1);
        return 2;
    }
    if (e != 0) return e;
    if (upload) return 0;
    VmPushNumber(state, static_cast<double>(bodyBytes));
    return 2;
}

}  // namespace

// Writes *out only on success, so after an error the caller's pointer stays as it was, null in
// RunTransfer.
vlErrorCode OpenTransferConnection(vlTransfer *transfer, const char *host, int32_t port, vlConnection **out) {
    static int32_t askForHandle;
    vlObjectRef ref{0, &askForHandle};
    vlConnection *connection = nullptr;
    const vlErrorCode e = OpenConnectionCore(transfer->state, &ref, host, port, &connection);
    if (e != 0) return e;
    if (connection == nullptr) return ERR_USERABORT;
    // The event polls leave the transfer's own connections alone.
    connection->dataPending = 1;
    connection->closed = 1;
    *out = connection;
    return 0;
}

// Ignores a null pointer and clears it after closing, so RunTransfer can close control before a
// redirect and EndTransfer can still call this again.
void CloseTransferConnection(vlTransfer *transfer, vlConnection **connection) {
    if (*connection == nullptr) return;
    const vlObjectRef ref{0, *connection};
    CloseConnectionByRef(transfer->state, &ref);
    *connection = nullptr;
}

vlErrorCode OpenBodyFile(vlTransfer *transfer) {
    transfer->file = OpenFileHandle(transfer->options->file, FILEMODE_WRITE);
    if (transfer->file == nullptr) {
        SetErrorArgString(transfer->options->file);
        return ERR_WRITEFILE;
    }
    // The buffer outlives the stream: EndTransfer frees it after closing.
    transfer->fileBuffer = static_cast<char *>(AllocMemory(kBodyFileBuffer, 0));
    // setvbuf must come before the first write to the stream. If the buffer could not be
    // allocated, the stream keeps its default one and the download goes on.
    if (transfer->fileBuffer != nullptr && transfer->file->file != nullptr)
        setvbuf(transfer->file->file, transfer->fileBuffer, _IOFBF, kBodyFileBuffer);
    return 0;
}

int32_t CmdDownloadFile(vlVmState *state) { return TransferCommand(state, 0); }
int32_t CmdUploadFile(vlVmState *state) { return TransferCommand(state, 1); }

int32_t CmdIsOnline(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    char host[256];
    int32_t port = 0;
    vlConnection *connection = nullptr;
    static int32_t askForHandle;
    vlObjectRef ref{0, &askForHandle};
    // Each step runs only if the one before it succeeded, and any failure simply means offline:
    // the command gives 0 and no error code.
    const bool online = StartSocketLayer() == 0 && OnlineProbeTarget(host, &port) &&
                        OpenConnectionCore(state, &ref, host, port, &connection) == 0 && connection != nullptr;
    if (connection != nullptr) {
        const vlObjectRef handle{0, connection};
        CloseConnectionByRef(state, &handle);
    }
    VmPushNumber(state, online ? 1 : 0);
    return 1;
}
