// The FTP conversation of DownloadFile and UploadFile: login (the URL's,
// or the anonymous one), passive mode, transfer type, then "retr" or "stor"
// over a data connection to the control connection's own peer.
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

#include "libs/network/network_settings.h"
#include "libs/network/reply_parse.h"
#include "libs/network/transfer_replies.h"
#include "libs/network/url_transfer.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"
#include "runtime/core/errors.h"

namespace {

// The number tells the failures apart: 0 for a reply code that does not suit the step, 2 for a
// passive mode reply without a usable port.
vlErrorCode FtpError(int32_t number) {
    SetErrorArgNumber(number);
    return ERR_FTPERROR;
}

bool Is2xx(int32_t code) { return code >= 200 && code <= 299; }
bool Is1xx(int32_t code) { return code >= 100 && code <= 199; }

// Sends "<command> <argument>\r\n" (or "<command>\r\n") on the control
// connection. The bytes may hold the password: they go nowhere else.
vlErrorCode SendCommand(vlTransfer *transfer, const char *command, const char *argument) {
    // Counts the blank before an argument and the closing CR LF: "user" with "bob" gives 4 + 4 + 2
    // = 10. The terminator needs one byte more in the buffer but is not sent.
    const size_t length = strlen(command) + (argument ? strlen(argument) + 1 : 0) + 2;
    if (length >= 0x7fffffff) return ERR_MEM;
    char *line = static_cast<char *>(AllocMemory(static_cast<int32_t>(length + 1), 0));
    if (line == nullptr) return ERR_MEM;
    if (argument) snprintf(line, length + 1, "%s %s\r\n", command, argument);
    else snprintf(line, length + 1, "%s\r\n", command);
    // The result is kept so that the line is cleared and freed after a failed send too.
    const vlErrorCode e = SendChecked(transfer->state, transfer->control, line, length);
    memset(line, 0, length);
    FreeMemory(line);
    return e;
}

vlErrorCode Reply(vlTransfer *transfer, char *line, int32_t *code) {
    return FtpReadReply(transfer->state, transfer->control, line, code);
}

// The password goes out only when "user" is answered with 331; a 2xx answer ends the login at
// once. The caller's line buffer is reused, so each reply overwrites the one before.
vlErrorCode Login(vlTransfer *transfer, char *line) {
    int32_t code = 0;
    vlErrorCode e = Reply(transfer, line, &code);
    // A server may announce a delay with a 1xx greeting before the real one. Only one such reply
    // is skipped; a second fails the 2xx test below.
    if (e == 0 && Is1xx(code)) e = Reply(transfer, line, &code);
    if (e != 0) return e;
    if (!Is2xx(code)) return FtpError(0);
    const vlUrlParts &url = transfer->url;
    e = SendCommand(transfer, "user", url.hasLogin ? url.user : kAnonymousFtpUser);
    if (e == 0) e = Reply(transfer, line, &code);
    if (e != 0) return e;
    if (code == 331) {
        e = SendCommand(transfer, "pass", url.hasLogin ? url.password : AnonymousFtpPassword());
        if (e == 0) e = Reply(transfer, line, &code);
        if (e != 0) return e;
        // A refused login gets its own error; other codes outside 2xx end as FtpError(0).
        if (code == 530) return ERR_FTPAUTH;
    }
    return Is2xx(code) ? 0 : FtpError(0);
}

// Passive mode: the data connection goes to the control connection's peer
// on the port the reply names; the address in the reply is not used, so a
// server cannot send us to a third host.
vlErrorCode OpenDataConnection(vlTransfer *transfer, char *line) {
    int32_t code = 0;
    vlErrorCode e = SendCommand(transfer, "pasv", nullptr);
    if (e == 0) e = Reply(transfer, line, &code);
    if (e != 0) return e;
    if (!Is2xx(code)) return FtpError(0);
    uint8_t numbers[6];
    // Has to run before the next Reply, as the numbers are still in the shared line buffer.
    if (ParsePasvReply(line, numbers) != 0) return FtpError(2);
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (getpeername(transfer->control->socket->descriptor, reinterpret_cast<sockaddr *>(&peer), &size) != 0)
        return ERR_PEERNAME;
    char host[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &peer.sin_addr, host, sizeof host);
    // The port comes as high byte, then low byte: 4 and 1 give 4 * 256 + 1 = 1025.
    const int32_t port = numbers[4] * 256 + numbers[5];
    if (port == 0) return FtpError(2);
    return OpenTransferConnection(transfer, host, port, &transfer->data);
}

// Takes pieces of up to 4096 bytes until ReceiveCore returns an error, which is the only way out
// of the loop. Bytes are added to bodyBytes before the error is looked at, so a last short piece
// counts.
vlErrorCode ReceiveFile(vlTransfer *transfer) {
    vlReceiveTarget target{};
    if (transfer->options->hasFile) target.file = transfer->file;
    else target = transfer->body;
    vlConnection *data = transfer->data;
    data->progressCallback = transfer->callback;
    data->userdata = transfer->userdata;
    vlErrorCode e = 0;
    for (;;) {
        uint64_t received = 0;
        e = ReceiveCore(transfer->state, data, RECEIVEBYTES, 4096, 1, &target, &received);
        transfer->bodyBytes += received;
        if (e != 0) break;
    }
    // The body target was worked on as a copy; it is stored back after a failure too, so that the
    // transfer holds its current state.
    if (!transfer->options->hasFile) transfer->body = target;
    // The server ends the file by closing the data connection.
    return e == ERR_RECVCLOSED ? 0 : e;
}

// Bytes in memory take precedence over a file. With neither, nothing is sent and the upload
// succeeds as an empty file.
vlErrorCode SendFile(vlTransfer *transfer) {
    vlConnection *data = transfer->data;
    data->progressCallback = transfer->callback;
    data->userdata = transfer->userdata;
    const vlTransferOptions *o = transfer->options;
    if (o->data != nullptr) {
        data->total = o->dataLength;
        return SendChecked(transfer->state, data, o->data, o->dataLength);
    }
    if (transfer->file == nullptr) return 0;
    data->total = transfer->uploadSize;
    uint8_t piece[8192];
    uint64_t sent = 0;
    for (;;) {
        const uint32_t n = ReadFileData(transfer->file, piece, sizeof piece);
        if (n == 0) break;
        const vlErrorCode e = SendChecked(transfer->state, data, piece, n);
        if (e != 0) return e;
        sent += n;
    }
    // If the file yields another number of bytes than uploadSize, for instance because it changed
    // meanwhile, the upload fails although each send worked.
    return sent == transfer->uploadSize ? 0 : ERR_SENDDATA;
}

}  // namespace

// The steps depend on each other: login, data connection, type, then the transfer command. An
// early error return leaves the connections in the transfer as they are.
vlErrorCode FtpTransfer(vlTransfer *transfer) {
    char line[VL_REPLY_LINE];
    vlErrorCode e = Login(transfer, line);
    if (e == 0) e = OpenDataConnection(transfer, line);
    if (e != 0) return e;
    int32_t code = 0;
    // A type given in the URL wins over the option. The zero behind it makes the single character
    // a string for SendCommand.
    const char type[2] = {static_cast<char>(transfer->url.transferType ? transfer->url.transferType
                                                                       : transfer->options->transferType),
                          0};
    e = SendCommand(transfer, "type", type);
    if (e == 0) e = Reply(transfer, line, &code);
    if (e != 0) return e;
    if (code != 200) return FtpError(0);
    e = SendCommand(transfer, transfer->upload ? "stor" : "retr", transfer->url.decodedPath);
    if (e == 0) e = Reply(transfer, line, &code);
    if (e != 0) return e;
    if (code == 550) {
        SetErrorArgString(transfer->url.decodedPath);
        return transfer->upload ? ERR_UPLOADFORBIDDEN : ERR_FILENOTFOUND;
    }
    // 1xx means that a closing reply follows the data, 2xx that the server has already given its
    // final answer.
    if (!Is1xx(code) && !Is2xx(code)) return FtpError(0);
    if (!transfer->upload) {
        if (code == 150) transfer->data->total = AnnouncedFtpSize(line);
        // The file is opened only once the server has accepted the command, so a refused download
        // does not touch it.
        if (transfer->options->hasFile) e = OpenBodyFile(transfer);
        if (e == 0) e = ReceiveFile(transfer);
    } else {
        e = SendFile(transfer);
    }
    if (e != 0) return e;
    // Must come before the wait for the closing reply: in an upload the close is what tells the
    // server that the file has ended, and without it both sides would wait.
    CloseTransferConnection(transfer, &transfer->data);
    if (Is1xx(code)) {
        e = Reply(transfer, line, &code);
        if (e != 0) return e;
        if (!Is2xx(code)) return FtpError(0);
    }
    // The goodbye is not waited for.
    const char quit[] = "quit\r\n";
    uint64_t sent = 0;
    // The result is ignored, since the file is complete by now and a failed goodbye changes
    // nothing.
    SendCore(transfer->state, transfer->control, quit, sizeof quit - 1, &sent);
    return 0;
}
