// The URL transfers behind DownloadFile and UploadFile: their options, the
// work of one transfer, and the HTTP and FTP conversations. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libs/network/network_objects.h"
#include "libs/network/url_parts.h"

struct vlFileHandle;

// Longest option string (the buffers hold one more byte).
constexpr size_t VL_OPTION_TEXT = 255;

// The options table of a transfer.
struct vlTransferOptions {
    int32_t transferType;  // 'i' or 'a'
    int32_t hasFile;
    char file[VL_OPTION_TEXT + 1];
    int32_t hasProxy;
    char proxy[VL_OPTION_TEXT + 1];
    int32_t silentFail;
    int32_t fail404;
    int32_t redirect;
    const char *data;      // UploadFile "data" (on the command's stack), NULL when none
    size_t dataLength;
    const char *post;      // DownloadFile "post", NULL when none
    size_t postLength;
    char postType[VL_OPTION_TEXT + 1];
    char userAgent[VL_OPTION_TEXT + 1];
};

// Reads the options table at stack index 2 (when given); type errors of the
// fields raise. 0, ERR_WRONGUSAGE (a bad transfer mode, "data" with
// "file", an empty "data" or "post", CR or LF in "useragent" or
// "posttype") or ERR_NAMETOOLONG (a string over 255 bytes).
vlErrorCode ReadTransferOptions(vlVmState *state, int32_t upload, vlTransferOptions *options);

// One transfer: its connections, its body and its file, released together.
struct vlTransfer {
    vlVmState *state;
    int32_t upload;
    int32_t callback;              // the command has a callback (third argument)
    int32_t userdata;              // and a fourth argument
    const vlTransferOptions *options;
    vlUrlParts url;
    vlConnection *control;
    vlConnection *data;
    vlFileHandle *file;
    char *fileBuffer;              // the stream buffer of a downloaded file
    vlReceiveTarget body;          // the downloaded body in memory
    uint64_t bodyBytes;
    uint64_t uploadSize;           // UploadFile "file": its size
    char *redirect;                // the next URL after a redirect (allocated)
};

// Opens a connection of the transfer (a handle, marked so that the event
// polls leave it alone): 0 with *out, ERR_USERABORT when the program is
// stopping, or the connection's error.
vlErrorCode OpenTransferConnection(vlTransfer *transfer, const char *host, int32_t port, vlConnection **out);
// Closes one of the transfer's connections (by handle) and clears it.
void CloseTransferConnection(vlTransfer *transfer, vlConnection **connection);

// Opens the "file" option for the downloaded body (transfer->file), with a
// stream buffer of its own large enough that pieces of the body are written
// in few calls: 0, or ERR_WRITEFILE with the name.
vlErrorCode OpenBodyFile(vlTransfer *transfer);

// The HTTP conversation over transfer->control for the URL `url` (the
// whole URL, sent as the request target through a proxy): 0 (body read,
// or transfer->redirect set to the next URL) or an error code.
vlErrorCode HttpTransfer(vlTransfer *transfer, const char *url, int32_t redirectsLeft);
// The FTP conversation over transfer->control: 0 or an error code.
vlErrorCode FtpTransfer(vlTransfer *transfer);
