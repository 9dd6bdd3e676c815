/*
 * Reads HTTP and FTP replies from a connection, with every line passing through ReadReplyLine,
 * which bounds it by its buffer and adds its bytes to a running count. For HTTP the head is read
 * first into a vlHttpReply, and the body reader then picks one of three ways to find the body's
 * end from that record. Both must run in this order on the same connection, as the body starts
 * right after the empty header line. FTP replies are read line by line until one does not announce
 * another.
 */
#include "libs/network/transfer_replies.h"

#include <cstring>

#include "libs/network/reply_parse.h"
#include "platform/linux/memory.h"
#include "runtime/core/errors.h"

// The target has no grow flag, so the line has to fit the given block. The bytes taken are added
// even when the receive fails, and the limit is tested after the line: a total of exactly
// VL_REPLY_LIMIT still passes.
vlErrorCode ReadReplyLine(vlVmState *state, vlConnection *connection, char *line, uint64_t size,
                          uint64_t *replyBytes) {
    vlReceiveTarget target{};
    target.block = reinterpret_cast<uint8_t *>(line);
    target.size = size;
    uint64_t received = 0;
    line[0] = 0;
    const int32_t r = ReceiveCore(state, connection, RECEIVELINE, 0, 1, &target, &received);
    *replyBytes += target.consumed;
    if (r != 0) return r;
    return *replyBytes > VL_REPLY_LIMIT ? ERR_MEM : 0;
}

namespace {

vlErrorCode HttpError(int32_t number) {
    SetErrorArgNumber(number);
    return ERR_HTTPERROR;
}

// Header lines up to the empty one; the values that matter go to the reply.
vlErrorCode ReadHeaders(vlVmState *state, vlConnection *connection, char *line, vlHttpReply *reply,
                        uint64_t *replyBytes) {
    for (;;) {
        vlErrorCode e = ReadReplyLine(state, connection, line, VL_HEADER_LINE, replyBytes);
        if (e != 0) return e;
        if (line[0] == 0) return 0;
        if (const char *value = HeaderValue(line, "content-length")) {
            // A result of 0 leaves hasLength at 0, so a body that is not chunked is then read
            // until the server closes. If the header is repeated, the last one counts.
            const int32_t r = ParseDecimalSize(value, &reply->contentLength);
            if (r < 0) return HttpError(VL_HTTP_BAD_SIZE);
            reply->hasLength = r;
        } else if (const char *coding = HeaderValue(line, "transfer-encoding")) {
            // Once set, chunked stays set, even if a later line says identity. It also outranks
            // Content-Length in HttpReadBody.
            if (ValueIs(coding, "chunked")) reply->chunked = 1;
            else if (!ValueIs(coding, "identity")) return ERR_HTTPTE;
        } else if (const char *location = HeaderValue(line, "location")) {
            // The value lies in the line buffer, which the next header overwrites, so it needs a
            // copy. The old copy is freed only once the new one exists.
            const size_t length = strlen(location);
            char *copy = static_cast<char *>(AllocMemory(static_cast<int32_t>(length + 1), 0));
            if (copy == nullptr) return ERR_MEM;
            memcpy(copy, location, length + 1);
            FreeMemory(reply->location);
            reply->location = copy;
        }
    }
}

}  // namespace

void FreeHttpReply(vlHttpReply *reply) {
    FreeMemory(reply->location);
    memset(reply, 0, sizeof *reply);
}

// Zeroes the reply without freeing it, so it must not own a location on entry. After an error it
// may own one, which FreeHttpReply releases.
vlErrorCode HttpReadHead(vlVmState *state, vlConnection *connection, vlHttpReply *reply) {
    memset(reply, 0, sizeof *reply);
    char *line = static_cast<char *>(AllocMemory(VL_HEADER_LINE, 0));
    if (line == nullptr) return ERR_MEM;
    // One count spans all interim replies and the final head, so a server that sends 100 replies
    // forever ends in ERR_MEM.
    uint64_t replyBytes = 0;
    vlErrorCode e = 0;
    for (;;) {
        e = ReadReplyLine(state, connection, line, VL_REPLY_LINE, &replyBytes);
        if (e != 0) break;
        const int32_t malformed = ParseHttpStatusLine(line, &reply->code);
        if (malformed != 0) {
            e = HttpError(malformed);
            break;
        }
        e = ReadHeaders(state, connection, line, reply, &replyBytes);
        if (e != 0 || reply->code != 100) break;
        // An interim reply: its headers mean nothing for the final one.
        FreeHttpReply(reply);
    }
    FreeMemory(line);
    return e;
}

vlErrorCode HttpReadBody(vlVmState *state, vlConnection *connection, const vlHttpReply *reply,
                         vlReceiveTarget *target, int32_t progress, uint64_t *bodyBytes) {
    *bodyBytes = 0;
    connection->total = reply->chunked ? 0 : reply->contentLength;
    uint64_t received = 0;
    if (!reply->chunked) {
        if (reply->hasLength && reply->contentLength == 0) return 0;
        // The progress callback is switched on only around receives of body bytes, so size lines
        // and chunk endings are not reported.
        connection->progressCallback = progress;
        int32_t r = 0;
        if (reply->hasLength) {
            r = ReceiveCore(state, connection, RECEIVEBYTES, reply->contentLength, 1, target, &received);
        } else {
            // Until the server closes; a close before any byte is an empty body.
            r = ReceiveCore(state, connection, RECEIVEALL, 0, 1, target, &received);
            if (r == ERR_RECVCLOSED && received == 0) r = 0;
        }
        connection->progressCallback = 0;
        *bodyBytes = received;
        return r;
    }
    char line[VL_REPLY_LINE];
    for (;;) {
        // The size lines of one body share one reply budget per line.
        uint64_t lineBytes = 0;
        // Each size line starts a new count, so a body of many chunks does not run into
        // VL_REPLY_LIMIT.
        vlErrorCode e = ReadReplyLine(state, connection, line, sizeof line, &lineBytes);
        if (e != 0) return e;
        uint64_t size = 0;
        if (ParseHexSize(line, &size) <= 0) return HttpError(VL_HTTP_BAD_SIZE);
        // A chunk of size 0 ends the body; whatever follows it stays unread on the connection.
        if (size == 0) return 0;
        connection->progressCallback = progress;
        const int32_t r = ReceiveCore(state, connection, RECEIVEBYTES, size, 1, target, &received);
        connection->progressCallback = 0;
        *bodyBytes += received;
        if (r != 0) return r;
        // The two bytes that end the chunk.
        uint8_t end[2];
        // The ending goes into its own small block, which keeps it out of the target and out of
        // *bodyBytes.
        vlReceiveTarget ending{};
        ending.block = end;
        ending.size = sizeof end;
        e = ReceiveCore(state, connection, RECEIVEBYTES, 2, 1, &ending, &received);
        if (e != 0) return e;
    }
}

vlErrorCode FtpReadReply(vlVmState *state, vlConnection *connection, char *line, int32_t *code) {
    uint64_t replyBytes = 0;
    vlErrorCode e = ReadReplyLine(state, connection, line, VL_REPLY_LINE, &replyBytes);
    if (e != 0) return e;
    *code = FtpReplyCode(line);
    // The length test comes first because a shorter line has no fourth byte to look at. For
    // example, "220-Hello" asks for another line, and "220 Ready" carries the same code and ends
    // the reply.
    while (strlen(line) >= 4 && line[3] == '-') {
        e = ReadReplyLine(state, connection, line, VL_REPLY_LINE, &replyBytes);
        if (e != 0) return e;
        if (FtpReplyCode(line) != *code) {
            SetErrorArgNumber(1);
            return ERR_FTPERROR;
        }
    }
    return 0;
}
