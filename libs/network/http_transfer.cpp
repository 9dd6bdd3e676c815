// The HTTP/1.1 conversation of DownloadFile: one request (GET, or POST
// with the "post" bytes), the reply's head, a redirect or the body.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "libs/network/transfer_replies.h"
#include "libs/network/url_transfer.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"
#include "runtime/core/errors.h"

namespace {

// Sends the concatenation of the texts (a NULL ends the list) in one piece.
vlErrorCode SendTexts(vlTransfer *transfer, const char *const *texts) {
    // The first pass measures, the second copies. Empty texts add nothing and do not end the list,
    // which lets callers keep optional parts in place.
    size_t length = 0;
    for (const char *const *t = texts; *t; t++) length += strlen(*t);
    if (length >= 0x7fffffff) return ERR_MEM;
    char *request = static_cast<char *>(AllocMemory(static_cast<int32_t>(length + 1), 0));
    if (request == nullptr) return ERR_MEM;
    size_t at = 0;
    for (const char *const *t = texts; *t; t++) {
        const size_t n = strlen(*t);
        memcpy(request + at, *t, n);
        at += n;
    }
    const vlErrorCode e = SendChecked(transfer->state, transfer->control, request, length);
    FreeMemory(request);
    return e;
}

// The request line, the headers and the post bytes go out in separate sends. The post bytes are
// sent by their stored length, so they may contain zero bytes.
vlErrorCode SendRequest(vlTransfer *transfer, const char *url) {
    const vlTransferOptions *o = transfer->options;
    // A proxy needs the whole URL to find the host; a server asked directly gets only the path.
    const char *line[] = {o->post ? "POST" : "GET", " ", o->hasProxy ? url : transfer->url.path,
                          " HTTP/1.1\r\n", nullptr};
    vlErrorCode e = SendTexts(transfer, line);
    if (e != 0) return e;
    char length[32] = "";
    snprintf(length, sizeof length, "%zu", o->postLength);
    // Parts unused by a GET are "" and not nullptr: a nullptr would end the list early and drop
    // the blank line that closes the headers.
    const char *headers[] = {"TE: trailers\r\nConnection: close, TE\r\nHost: ", transfer->url.hostHeader,
                             "\r\nUser-Agent: ", o->userAgent, "\r\n",
                             o->post ? "Content-Type: " : "", o->post ? o->postType : "",
                             o->post ? "\r\nContent-Length: " : "", o->post ? length : "",
                             o->post ? "\r\n" : "", "\r\n", nullptr};
    e = SendTexts(transfer, headers);
    if (e != 0 || o->post == nullptr) return e;
    e = SendChecked(transfer->state, transfer->control, o->post, o->postLength);
    if (e != 0) return e;
    return SendChecked(transfer->state, transfer->control, "\r\n", 2);
}

}  // namespace

// A return of 0 has two meanings: the body was received, or transfer->redirect holds the next URL
// and no body was read. redirectsLeft is only tested here, so counting it down is up to the
// caller.
vlErrorCode HttpTransfer(vlTransfer *transfer, const char *url, int32_t redirectsLeft) {
    const vlTransferOptions *o = transfer->options;
    vlErrorCode e = SendRequest(transfer, url);
    if (e != 0) return e;
    vlHttpReply reply;
    e = HttpReadHead(transfer->state, transfer->control, &reply);
    if (e != 0) {
        FreeHttpReply(&reply);
        return e;
    }
    // Copied because the code is still needed after the reply has been freed.
    const int32_t code = reply.code;
    if (code == 404 && o->fail404) {
        FreeHttpReply(&reply);
        SetErrorArgString(transfer->url.path);
        return ERR_FILENOTFOUND;
    }
    // When redirects are off or used up, a 301 or 302 goes on below and its body is received like
    // that of other replies. So is a 404 without fail404.
    if (reply.location != nullptr && (code == 301 || code == 302) && o->redirect && redirectsLeft > 0) {
        transfer->redirect = ResolveLocation(url, reply.location, strlen(reply.location));
        FreeHttpReply(&reply);
        return transfer->redirect != nullptr ? 0 : ERR_MEM;
    }
    // These replies carry no body to deliver, so they end as an error with the code as its number.
    if (code == 204 || code == 304 || code < 200) {
        FreeHttpReply(&reply);
        SetErrorArgNumber(code);
        return ERR_HTTPERROR;
    }
    vlReceiveTarget target{};
    // Opening the file this late keeps an existing one untouched by a redirect or an error reply
    // handled above.
    if (o->hasFile) {
        e = OpenBodyFile(transfer);
        if (e != 0) {
            FreeHttpReply(&reply);
            return e;
        }
        target.file = transfer->file;
    } else {
        target = transfer->body;
    }
    transfer->control->userdata = transfer->userdata;
    e = HttpReadBody(transfer->state, transfer->control, &reply, &target, transfer->callback,
                     &transfer->bodyBytes);
    if (!o->hasFile) transfer->body = target;
    FreeHttpReply(&reply);
    return e;
}
