/*
 * Exchanges text and PNG images with other X clients through the clipboard selection. Setting
 * contents claims the selection for the first open window and keeps the encoded data as one
 * reference-counted block; AnswerSelectionRequest hands it out as a single property, or as an INCR
 * transfer that HandleTransferProperty feeds chunk by chunk. Reading asks for TARGETS first and
 * then for the chosen type: Read waits in WaitForRead while pumped events reach
 * HandleSelectionNotify, which advances the request state in vlWindowState and fills the caller's
 * record. Both directions therefore depend on the pump running, and both give up after the same
 * silence limit.
 */
#include "display/x11/x11_clipboard.h"

#include <X11/Xatom.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "display/display_record.h"
#include "display/x11/clipboard_text.h"
#include "display/x11/selection_data.h"
#include "display/x11/window_state.h"
#include "imaging/bitmap.h"
#include "platform/linux/environment.h"
#include "platform/linux/event_hooks.h"
#include "platform/linux/memory.h"
#include "platform/linux/wakeup.h"
#include "runtime/core/errors.h"

// While a hook is null, the image paths that need it return an error instead of calling it; text
// does not use them.
vlClipboardPictureHooks gClipboardPictureHooks = {nullptr, nullptr, nullptr};
// Applies to the owner's silence during a read and to the requestor's silence during an outgoing
// transfer.
int32_t gClipboardSilenceLimitMs = 5000;

namespace {

// The monotonic clock keeps the timeouts unaffected when the wall clock is set.
int64_t NowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// ---- Shared bytes --------------------------------------------------------

vlSharedBytes *NewSharedBytes(size_t capacity) {
    // Header and data share one allocation, so a single FreeMemory releases both. The extra byte
    // leaves room for a terminating zero beyond the capacity. The caller starts with the one
    // reference.
    const size_t total = sizeof(vlSharedBytes) + capacity + 1;
    if (capacity > size_t(INT32_MAX) || total > size_t(INT32_MAX)) return nullptr;
    vlSharedBytes *b = static_cast<vlSharedBytes *>(AllocMemory(static_cast<int32_t>(total), 0));
    if (!b) return nullptr;
    b->references = 1;
    b->length = 0;
    b->bytes = reinterpret_cast<uint8_t *>(b + 1);
    b->bytes[0] = 0;
    return b;
}

// Frees the block with its last reference, which may belong to a transfer that outlives the offer.
void ReleaseShared(vlSharedBytes *b) {
    if (b && --b->references == 0) FreeMemory(b);
}

// ---- Windows ---------------------------------------------------------------

vlWindowState *ClipboardWindow() {
    // The first display in the list with an open window serves all clipboard commands; without one
    // they fail with ERR_CLIPOPEN.
    for (vlDisplay *d = gDisplayList; d; d = reinterpret_cast<vlDisplay *>(d->header.next))
        if (d->window && d->window->xDisplay && d->window->window) return d->window;
    return nullptr;
}

// Compares the pointer without following it, so it can be asked about a record that the pump may
// have freed.
bool IsListedWindowState(const vlWindowState *ws) {
    for (vlDisplay *d = gDisplayList; d; d = reinterpret_cast<vlDisplay *>(d->header.next))
        if (d->window == ws) return true;
    return false;
}

bool IsPlayerWindow(Window w) {
    for (vlDisplay *d = gDisplayList; d; d = reinterpret_cast<vlDisplay *>(d->header.next))
        if (d->window && d->window->xDisplay && d->window->window == w) return true;
    return false;
}

Atom OfferedTypeAtom(const vlWindowState *ws) {
    return ws->offerType == CLIPBOARD_TEXT ? ws->atomUtf8String
           : ws->offerType == CLIPBOARD_IMAGE ? ws->atomImagePng
                                              : None;
}

// The bytes of one property in one request: the request's size less its
// header and the property's own fields.
size_t MaxPropertyBytes(Display *dpy) {
    // The extended size is 0 when the server lacks big requests, and the ordinary limit is used
    // then. Sizes are in 4-byte units: 65535 units are 262140 bytes, leaving 261884 after the 256
    // kept back.
    long units = XExtendedMaxRequestSize(dpy);
    if (units <= 0) units = XMaxRequestSize(dpy);
    const size_t bytes = static_cast<size_t>(units) * 4;
    return bytes > 1024 ? bytes - 256 : 768;
}

// A property read whole. `bytes` counts the data of a format-8 property.
struct Property {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned char *data = nullptr;
    size_t bytes = 0;
    ~Property() {
        if (data) XFree(data);
    }
};

// First its size, then all of it (deleted when `remove`, which asks an
// INCR sender for its next chunk). False when it cannot be read.
bool ReadProperty(Display *dpy, Window w, Atom property, bool remove, Property *out) {
    // Asking for length 0 returns no contents but sets `after` to the property's size in bytes.
    unsigned long after = 0;
    if (XGetWindowProperty(dpy, w, property, 0, 0, False, AnyPropertyType, &out->type, &out->format, &out->items,
                           &after, &out->data) != Success)
        return false;
    // Xlib can return an allocated block even for zero items, and the second call would overwrite
    // the pointer.
    if (out->data) XFree(out->data);
    out->data = nullptr;
    // A property that does not exist still counts as read, with type None and no bytes; callers
    // tell it apart by the type.
    if (out->type == None) return true;
    // The length is in 4-byte units, rounded up: 10 bytes ask for 10 / 4 + 1 = 3 units. It has to
    // cover the whole property, because the server deletes it only when nothing remains unread.
    const long longs = after / 4 + 1 > static_cast<unsigned long>(LONG_MAX) ? LONG_MAX : static_cast<long>(after / 4 + 1);
    if (XGetWindowProperty(dpy, w, property, 0, longs, remove ? True : False, AnyPropertyType, &out->type,
                           &out->format, &out->items, &after, &out->data) != Success)
        return false;
    // Format 16 and 32 items are not bytes, so such data reports 0 here and is reached through
    // `items`.
    out->bytes = out->format == 8 ? out->items : 0;
    return true;
}

// ---- Temporary files -------------------------------------------------------

bool WriteWholeFile(const char *path, const uint8_t *bytes, size_t n) {
    // Without O_CREAT the file has to exist already, as a name reserved beforehand does.
    int fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    size_t at = 0;
    while (at < n) {
        ssize_t w = write(fd, bytes + at, n - at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        at += static_cast<size_t>(w);
    }
    // An error from close counts as a failed write too, since delayed write errors can surface
    // there.
    return close(fd) == 0 && at == n;
}

// The file's bytes as a new shared block; ERR_READFILE or ERR_MEM.
int32_t ReadWholeFile(const char *path, vlSharedBytes **out) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ERR_READFILE;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 0) {
        close(fd);
        return ERR_READFILE;
    }
    // The size is taken once. A file that turns out shorter while being read ends the loop early
    // and gives ERR_READFILE.
    vlSharedBytes *b = NewSharedBytes(static_cast<size_t>(st.st_size));
    if (!b) {
        close(fd);
        return ERR_MEM;
    }
    size_t at = 0, n = static_cast<size_t>(st.st_size);
    while (at < n) {
        ssize_t r = read(fd, b->bytes + at, n - at);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        at += static_cast<size_t>(r);
    }
    close(fd);
    if (at != n) {
        ReleaseShared(b);
        return ERR_READFILE;
    }
    b->length = n;
    b->bytes[n] = 0;
    *out = b;
    return 0;
}

// ---- Offers ----------------------------------------------------------------

int32_t PrepareTextOffer(vlWindowState *ws, const char *text) {
    // A Latin-1 byte takes at most two bytes in UTF-8 (0xE9 becomes C3 A9), hence the 2 * n
    // capacity. The limit on n keeps that product within range. Null text is offered as an empty
    // string.
    const size_t n = text ? strlen(text) : 0;
    if (n > size_t(INT32_MAX) / 2) return ERR_MEM;
    vlSharedBytes *b = NewSharedBytes(2 * n);
    if (!b) return ERR_MEM;
    b->length = Latin1ToUtf8(reinterpret_cast<const uint8_t *>(text ? text : ""), n, b->bytes);
    // Overwrites the pointer without releasing it, so the previous offer must have been dropped
    // first, as SetClipboardContents does.
    ws->offer = b;
    return 0;
}

// The picture travels through a temporary file because the hook writes PNG data to a path; the
// file's bytes then become the offer.
int32_t PrepareImageOffer(vlWindowState *ws, const vlClipboardData *data) {
    const vlClipboardPictureHooks &hooks = gClipboardPictureHooks;
    if (!hooks.BitMapToARGBArray || !data->bitMap) return ERR_MEM;
    uint32_t *pixels =
        hooks.BitMapToARGBArray(data->bitMap, data->width, data->height, data->mask, data->alpha, 0, 1);
    if (!pixels) return ERR_MEM;
    char path[VL_TEMPNAME_BUFFER];
    if (!MakeTempName(path)) {
        FreeMemory(pixels);
        SetErrorArgString(path);
        return ERR_WRITEFILE;
    }
    int32_t e = hooks.SavePngFile ? hooks.SavePngFile(path, pixels, data->width, data->height,
                                                      data->mask || data->alpha ? 1 : 0)
                                  : (SetErrorArgString(path), ERR_WRITEFILE);
    FreeMemory(pixels);
    if (e == 0) {
        e = ReadWholeFile(path, &ws->offer);
        if (e == ERR_READFILE) SetErrorArgString(path);
    }
    // The file is removed whether saving and reading worked or not; the offer no longer needs it.
    unlink(path);
    return e;
}

// ---- Reads -----------------------------------------------------------------

int32_t DecodePng(const uint8_t *bytes, size_t n, vlClipboardData *out) {
    char path[VL_TEMPNAME_BUFFER];
    if (!MakeTempName(path)) {
        SetErrorArgString(path);
        return ERR_WRITEFILE;
    }
    if (!WriteWholeFile(path, bytes, n)) {
        unlink(path);
        SetErrorArgString(path);
        return ERR_WRITEFILE;
    }
    uint32_t *pixels = nullptr;
    int32_t width = 0, height = 0, hasAlpha = 0;
    int32_t e = gClipboardPictureHooks.LoadPictureFile
                    ? gClipboardPictureHooks.LoadPictureFile(path, nullptr, -1, 0, &pixels, nullptr, nullptr, &width,
                                                             &height, &hasAlpha)
                    : ERR_LOADPICTURE2;
    unlink(path);
    if (e != 0) {
        SetErrorArgString(path);
        // Except for lack of memory, every loader error is reported as ERR_LOADPICTURE2, whatever
        // its own code.
        return e == ERR_MEM ? ERR_MEM : ERR_LOADPICTURE2;
    }
    vlBitMap *bitmap = nullptr;
    e = BitMapFromARGB(pixels, -1, width, height, width, nullptr, &bitmap, nullptr);
    vlAlphaChannel *alpha = nullptr;
    if (e == 0 && hasAlpha) {
        alpha = AllocAlphaChannel(width, height, 0);
        if (!alpha) {
            e = ERR_MEM;
        } else {
            for (int32_t y = 0; y < height; y++) {
                const uint32_t *row = pixels + static_cast<size_t>(y) * width;
                uint8_t *target = alpha->data + static_cast<size_t>(y) * alpha->bytesPerRow;
                // Alpha is the top byte of an ARGB pixel: 0x80FF0000 gives 0x80. Rows of the
                // channel are stepped by bytesPerRow, which need not equal the width.
                for (int32_t x = 0; x < width; x++) target[x] = static_cast<uint8_t>(row[x] >> 24);
            }
        }
    }
    FreeMemory(pixels);
    if (e != 0) {
        FreeBitMap(bitmap);
        FreeAlphaChannel(alpha);
        return e;
    }
    out->width = width;
    out->height = height;
    out->bitMap = bitmap;
    out->alpha = alpha;
    return 0;
}

// Step 4 of a read: the received bytes into the waiting record.
void ConvertReceived(vlWindowState *ws, const uint8_t *bytes, size_t n) {
    // A type query has no record, and then nothing is converted. Clearing requestPending at the
    // end is what lets WaitForRead leave its loop.
    vlClipboardData *out = static_cast<vlClipboardData *>(ws->requestResult);
    int32_t e = 0;
    if (out && (ws->requestTarget == ws->atomUtf8String || ws->requestTarget == ws->atomTextPlain)) {
        // The data is read as a C string.
        const size_t length = strnlen(reinterpret_cast<const char *>(bytes), n);
        // Text ends at the first zero byte or at n, whichever comes first; the bound matters
        // because the received data need not be terminated.
        char *text = length < size_t(INT32_MAX) ? static_cast<char *>(AllocMemory(static_cast<int32_t>(length + 1), 0))
                                                : nullptr;
        if (!text) {
            e = ERR_MEM;
        } else if (ws->requestTarget == ws->atomUtf8String) {
            Utf8ToLatin1(bytes, length, reinterpret_cast<uint8_t *>(text));
        } else {
            memcpy(text, bytes, length);
            text[length] = 0;
        }
        out->text = text;
    } else if (out && ws->requestTarget == ws->atomImagePng) {
        e = DecodePng(bytes, n, out);
    }
    ws->requestError = e;
    ws->requestPending = 0;
}

// Forgetting requestResult is essential: the record belongs to the caller of Read, and a late
// answer must not write to it. With requestPending at 0, HandleSelectionNotify ignores such
// answers.
void EndRead(vlWindowState *ws) {
    FreeIncoming(&ws->incoming);
    ws->incrActive = 0;
    ws->requestPending = 0;
    ws->requestResult = nullptr;
}

void StartRequest(vlWindowState *ws, Atom target) {
    // Removes leftovers of an earlier read, so that they cannot be taken for this answer.
    XDeleteProperty(ws->xDisplay, ws->window, ws->atomXclipOut);
    XConvertSelection(ws->xDisplay, ws->atomClipboard, target, ws->atomXclipOut, ws->window, CurrentTime);
    XFlush(ws->xDisplay);
}

// Pumps until the read ends, sleeping on the X connection between pumps.
// 0, the read's error, ERR_CLIPREAD when the owner falls silent or the
// window goes, or the quit code of the pump (-1 when it gave none).
int32_t WaitForRead(vlVmState *state, vlWindowState *ws) {
    // Kept to notice a window that was closed and opened again during a pump: the record is then
    // the same, but the answer would go to the old window.
    const Window window = ws->window;
    while (ws->requestPending && ws->requestError == 0) {
        int32_t error = 0;
        if (ServiceEventsHook(state, nullptr, &error) != 0) {
            // The pump may have freed the record, so it is looked up in the list before any field
            // is touched.
            if (IsListedWindowState(ws)) EndRead(ws);
            return error != 0 ? error : -1;
        }
        if (!IsListedWindowState(ws)) return ERR_CLIPREAD;
        if (!ws->requestPending || ws->requestError != 0) break;
        if (!ws->xDisplay || ws->window != window) {
            ws->requestError = ERR_CLIPREAD;
            break;
        }
        const int64_t silent = NowMs() - ws->requestProgressMs;
        if (silent >= gClipboardSilenceLimitMs) {
            ws->requestError = ERR_CLIPREAD;
            break;
        }
        // Events already read into Xlib's queue do not make the socket readable, so polling now
        // would sleep although work is waiting. An unfinished pump likewise goes straight on.
        if (gPumpOutOfTime || XEventsQueued(ws->xDisplay, QueuedAlready) > 0) continue;
        const int64_t left = gClipboardSilenceLimitMs - silent;
        pollfd fd{ConnectionNumber(ws->xDisplay), POLLIN, 0};
        // Sleeps at most 100 ms so that the pump keeps running, and less near the limit: after
        // 4950 ms of silence, with a limit of 5000, just 50 ms.
        poll(&fd, 1, left > 100 ? 100 : static_cast<int>(left));
    }
    const int32_t e = ws->requestError;
    if (e != 0) {
        vlClipboardData *out = static_cast<vlClipboardData *>(ws->requestResult);
        // A failed read hands no text back to the caller.
        if (out) {
            FreeMemory(out->text);
            out->text = nullptr;
        }
    }
    EndRead(ws);
    return e;
}

// With null `data` only the type is asked for, and the request ends after the TARGETS answer. A
// quit without a code arrives as -1 and is returned as success with an empty type.
int32_t Read(vlVmState *state, vlClipboardData *data, int32_t *type) {
    *type = CLIPBOARD_EMPTY;
    vlWindowState *ws = ClipboardWindow();
    if (!ws) return ERR_CLIPOPEN;
    FreeIncoming(&ws->incoming);
    ws->requestError = 0;
    ws->requestPending = 1;
    // None marks the TARGETS stage; HandleSelectionNotify later stores the chosen type here.
    ws->requestTarget = None;
    ws->incrActive = 0;
    ws->requestResult = data;
    ws->requestProgressMs = NowMs();
    StartRequest(ws, ws->atomTargets);
    const int32_t e = WaitForRead(state, ws);
    if (e == -1) return 0;
    if (e != 0) return e;
    if (ws->requestTarget == ws->atomUtf8String || ws->requestTarget == ws->atomTextPlain) *type = CLIPBOARD_TEXT;
    else if (ws->requestTarget == ws->atomImagePng) *type = CLIPBOARD_IMAGE;
    // A fetch that brought nothing of its type reports nothing.
    if (data && ((*type == CLIPBOARD_TEXT && !data->text) || (*type == CLIPBOARD_IMAGE && !data->bitMap)))
        *type = CLIPBOARD_EMPTY;
    return 0;
}

// ---- Outgoing INCR transfers -------------------------------------------

struct Transfer {
    // One large answer in progress. It holds its own reference to the data, so the window's offer
    // can be replaced or dropped while the requestor is still reading.
    Transfer *next;
    vlWindowState *owner;
    Display *dpy;
    Window requestor;
    Atom property;
    Atom type;
    vlSharedBytes *data;
    size_t sent;
    int64_t lastMs;
};

Transfer *gTransfers = nullptr;
int32_t gTransferCount = 0;
// Transfers at once; further large requests are refused until one ends.
constexpr int32_t kMaxTransfers = 16;

// Takes the address of the link rather than the transfer. Afterwards *link is already the
// following transfer, so loops that remove entries must not advance as well.
void EndTransfer(Transfer **link) {
    Transfer *t = *link;
    *link = t->next;
    gTransferCount--;
    bool stillWatched = false;
    // One requestor window may have several transfers. Its property events are given up with the
    // last of them, or the others would never see their next deletion.
    for (Transfer *o = gTransfers; o; o = o->next)
        if (o->requestor == t->requestor) stillWatched = true;
    if (!stillWatched && !IsPlayerWindow(t->requestor)) XSelectInput(t->dpy, t->requestor, NoEventMask);
    ReleaseShared(t->data);
    FreeMemory(t);
}

bool StartTransfer(vlWindowState *ws, Window requestor, Atom property, Atom type) {
    // Refusal reaches the requestor as an answer without a property.
    if (gTransferCount >= kMaxTransfers) return false;
    Transfer *t = static_cast<Transfer *>(AllocMemory(sizeof(Transfer), 1));
    if (!t) return false;
    t->owner = ws;
    t->dpy = ws->xDisplay;
    t->requestor = requestor;
    t->property = property;
    t->type = type;
    t->data = ws->offer;
    t->data->references++;
    t->lastMs = NowMs();
    // The requestor's deletions of each chunk ask for the next one. The
    // player's own windows listen to their properties already.
    if (!IsPlayerWindow(requestor)) XSelectInput(ws->xDisplay, requestor, PropertyChangeMask);
    // An INCR property carries the size as a hint, not data. The requestor's deletion of it brings
    // the first chunk from HandleTransferProperty.
    const long total = ws->offer->length > size_t(LONG_MAX) ? LONG_MAX : static_cast<long>(ws->offer->length);
    XChangeProperty(ws->xDisplay, requestor, property, ws->atomIncr, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&total), 1);
    t->next = gTransfers;
    gTransfers = t;
    gTransferCount++;
    return true;
}

}  // namespace

// ---- The commands' side -----------------------------------------------------

int32_t SetClipboardContents(int32_t type, const vlClipboardData *data) {
    vlWindowState *ws = ClipboardWindow();
    if (!ws) return ERR_CLIPOPEN;
    // The old offer has to go first, since the prepare functions store a new one over the pointer.
    FreeClipboardBuffers(ws);
    XSetSelectionOwner(ws->xDisplay, ws->atomClipboard, ws->window, CurrentTime);
    XFlush(ws->xDisplay);
    ws->offerType = type;
    int32_t e = 0;
    if (type == CLIPBOARD_TEXT) e = PrepareTextOffer(ws, data->text);
    else if (type == CLIPBOARD_IMAGE) e = PrepareImageOffer(ws, data);
    else return 0;
    // Resets the type along with the data, so later TARGETS answers do not promise something that
    // cannot be delivered.
    if (e != 0) FreeClipboardBuffers(ws);
    return e;
}

// Claims the selection with nothing to offer, which also displaces another client's contents.
// Requestors then find TARGETS alone in the list.
int32_t ClearClipboardContents() {
    vlWindowState *ws = ClipboardWindow();
    if (!ws) return ERR_CLIPOPEN;
    FreeClipboardBuffers(ws);
    XSetSelectionOwner(ws->xDisplay, ws->atomClipboard, ws->window, CurrentTime);
    XFlush(ws->xDisplay);
    return 0;
}

int32_t PeekClipboardType(vlVmState *state, int32_t *type) { return Read(state, nullptr, type); }

int32_t GetClipboardContents(vlVmState *state, vlClipboardData *data, int32_t *type) {
    return Read(state, data, type);
}

// ---- The window's side ------------------------------------------------------

void FreeClipboardBuffers(vlWindowState *ws) {
    DropClipboardOffer(ws);
    FreeIncoming(&ws->incoming);
}

void DropClipboardOffer(vlWindowState *ws) {
    // Gives up the window's reference only; running transfers keep theirs and finish with the old
    // data.
    ReleaseShared(ws->offer);
    ws->offer = nullptr;
    ws->offerType = 0;
}

// Must run while the X connection is still open, because ending a transfer may change the
// requestor's event mask through it. A read still waiting is marked failed, and WaitForRead then
// ends with ERR_CLIPREAD.
void ReleaseWindowClipboard(vlWindowState *ws) {
    FreeClipboardBuffers(ws);
    if (ws->requestPending && ws->requestError == 0) ws->requestError = ERR_CLIPREAD;
    ws->incrActive = 0;
    for (Transfer **link = &gTransfers; *link;) {
        if ((*link)->owner == ws) EndTransfer(link);
        else link = &(*link)->next;
    }
}

// ---- The pump's side --------------------------------------------------------

void AnswerSelectionRequest(vlWindowState *ws, const XSelectionRequestEvent *request) {
    Display *dpy = ws->xDisplay;
    // Obsolete requestors name no property: the target is the property.
    const Atom property = request->property != None ? request->property : request->target;
    const Atom offered = OfferedTypeAtom(ws);
    bool written = false;
    if (request->selection != ws->atomClipboard) {
        // Only "CLIPBOARD" is offered.
    } else if (request->target == ws->atomTargets) {
        // Xlib takes format-32 data as an array of long, even where long has 64 bits.
        const long atoms[2] = {static_cast<long>(ws->atomTargets), static_cast<long>(offered)};
        XChangeProperty(dpy, request->requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(atoms), offered != None ? 2 : 1);
        written = true;
    } else if (offered != None && ws->offer) {
        // An offer too large for one request goes out in pieces; an empty one still fits and is
        // written as a property of length 0.
        if (ws->offer->length > MaxPropertyBytes(dpy)) {
            written = StartTransfer(ws, request->requestor, property, offered);
        } else {
            XChangeProperty(dpy, request->requestor, property, offered, 8, PropModeReplace, ws->offer->bytes,
                            static_cast<int>(ws->offer->length));
            written = true;
        }
    }
    // Each request is answered, refusals included, since the requestor waits for this event.
    // Property None means refused; the other fields repeat the request so that it can be matched.
    XEvent notify{};
    notify.xselection.type = SelectionNotify;
    notify.xselection.display = dpy;
    notify.xselection.requestor = request->requestor;
    notify.xselection.selection = request->selection;
    notify.xselection.target = request->target;
    notify.xselection.property = written ? property : None;
    notify.xselection.time = request->time;
    XSendEvent(dpy, request->requestor, False, NoEventMask, &notify);
    XFlush(dpy);
}

void HandleSelectionNotify(vlWindowState *ws, const XEvent *event) {
    Display *dpy = ws->xDisplay;
    if (event->type == PropertyNotify) {
        const XPropertyEvent &p = event->xproperty;
        // Deletions of the property raise this event too, including those made by our own reads,
        // so only new values count as chunks.
        if (!ws->incrActive || p.state != PropertyNewValue || p.atom != ws->atomXclipOut) return;
        ws->requestProgressMs = NowMs();
        Property chunk;
        // Reading with removal both takes the chunk and asks the owner for the next one.
        if (!ReadProperty(dpy, ws->window, ws->atomXclipOut, true, &chunk)) return;
        XFlush(dpy);
        if (chunk.bytes > 0) {
            const int32_t e = AppendIncoming(&ws->incoming, chunk.data, chunk.bytes, VL_CLIPBOARD_READ_LIMIT);
            if (e != 0) {
                ws->requestError = e;
                // Chunks still arriving after the failure are ignored from here on.
                ws->incrActive = 0;
                FreeIncoming(&ws->incoming);
            }
            return;
        }
        // An empty chunk ends the transfer.
        ws->incrActive = 0;
        static const uint8_t kNothing[1] = {0};
        // If no chunk had data, the substitute gives the conversion a valid pointer, and a text
        // read yields an empty string.
        ConvertReceived(ws, ws->incoming.bytes ? ws->incoming.bytes : kNothing, ws->incoming.length);
        FreeIncoming(&ws->incoming);
        return;
    }
    if (event->type != SelectionNotify || !ws->requestPending || ws->incrActive) return;
    const XSelectionEvent &s = event->xselection;
    // An answer to an earlier read that gave up is not this read's.
    const Atom expected = ws->requestTarget != None ? ws->requestTarget : ws->atomTargets;
    if (s.selection != ws->atomClipboard || s.target != expected) return;
    ws->requestProgressMs = NowMs();
    if (ws->requestTarget == None) {
        // The TARGETS answer (refused: nobody owns the selection).
        Atom chosen = None;
        Property targets;
        if (s.property != None && ReadProperty(dpy, ws->window, s.property, true, &targets)) {
            const Atom preferred[3] = {ws->atomUtf8String, ws->atomTextPlain, ws->atomImagePng};
            chosen = ChooseClipboardTarget(targets.type, targets.format, targets.items, targets.data, XA_ATOM,
                                           preferred, 3);
        }
        ws->requestTarget = chosen;
        // A type query ends with the chosen type left in requestTarget, where Read finds it. A
        // fetch goes on with a second request and stays pending.
        if (ws->requestResult && chosen != None) {
            StartRequest(ws, chosen);
            return;
        }
        // When no offered type was usable, requestTarget is None and Read reports an empty
        // clipboard without an error.
        ws->requestPending = 0;
        return;
    }
    if (s.property == None) {
        ws->requestError = ERR_CLIPREAD;
        return;
    }
    Property head;
    unsigned long after = 0;
    // Looks at the type alone and leaves the property in place, because an INCR announcement has
    // to be handled before anything is read as data.
    if (XGetWindowProperty(dpy, ws->window, s.property, 0, 0, False, AnyPropertyType, &head.type, &head.format,
                           &head.items, &after, &head.data) != Success) {
        ws->requestError = ERR_CLIPREAD;
        return;
    }
    if (head.type == ws->atomIncr) {
        ws->incrActive = 1;
        FreeIncoming(&ws->incoming);
        // This deletion tells the owner to begin sending; chunks then arrive as PropertyNotify
        // events.
        XDeleteProperty(dpy, ws->window, s.property);
        XFlush(dpy);
        return;
    }
    Property whole;
    // Text and PNG data must come as format 8; other formats have no byte count here and fail the
    // read.
    if (head.type == None || !ReadProperty(dpy, ws->window, s.property, true, &whole) || whole.format != 8) {
        ws->requestError = ERR_CLIPREAD;
        return;
    }
    ConvertReceived(ws, whole.data, whole.bytes);
}

// Returns 1 when the deletion belonged to a transfer, 0 otherwise. Window, property and connection
// must all match, as one requestor may be reading several properties.
int32_t HandleTransferProperty(const XPropertyEvent *event) {
    if (event->state != PropertyDelete) return 0;
    for (Transfer **link = &gTransfers; *link; link = &(*link)->next) {
        Transfer *t = *link;
        if (t->requestor != event->window || t->property != event->atom || t->dpy != event->display) continue;
        t->lastMs = NowMs();
        // Chunks are a quarter of the largest property, but at least 4096 bytes. With a maximum of
        // 261884 a chunk is 65471, so 300000 bytes go out as four of those, one of 38116 and an
        // empty one.
        size_t chunk = MaxPropertyBytes(t->dpy) / 4;
        if (chunk < 4096) chunk = 4096;
        const size_t n = t->data->length - t->sent < chunk ? t->data->length - t->sent : chunk;
        XChangeProperty(t->dpy, t->requestor, t->property, t->type, 8, PropModeReplace, t->data->bytes + t->sent,
                        static_cast<int>(n));
        XFlush(t->dpy);
        t->sent += n;
        // The empty chunk that ends the transfer has been written.
        if (n == 0) EndTransfer(link);
        // Returning at once matters, since an ended transfer has been freed and the link already
        // points past it.
        return 1;
    }
    return 0;
}

// Drops transfers whose requestor stopped deleting chunks, for example because it exited.
// Otherwise they would hold their data and keep counting towards kMaxTransfers.
void ExpireClipboardTransfers() {
    if (!gTransfers) return;
    const int64_t now = NowMs();
    for (Transfer **link = &gTransfers; *link;) {
        if (now - (*link)->lastMs >= gClipboardSilenceLimitMs) EndTransfer(link);
        else link = &(*link)->next;
    }
}

int32_t ClipboardTransferCount() { return gTransferCount; }
