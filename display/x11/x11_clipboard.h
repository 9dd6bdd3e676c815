// The clipboard of the displays' windows: the X selection "CLIPBOARD",
// offered and read through the window of the first display with an open
// window. Text travels as UTF-8 (ISO-8859-1 inside the player), images as
// PNG files in memory ("image/png").
//
// Offers are answered by the event pump (AnswerSelectionRequest); an offer
// larger than one X request goes to the requestor in chunks (INCR), each
// transfer holding its own reference to the offered bytes. A read waits by
// pumping events and sleeping in poll() on the X connection between pumps;
// answers reach it through HandleSelectionNotify. A read and each outgoing
// transfer give up after gClipboardSilenceLimitMs without a word from the
// peer. Main thread only.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>

#include "base/error_codes.h"
#include "platform/linux/clipboard.h"

struct vlWindowState;
struct vlVmState;

// Offered bytes shared by the window's offer and the transfers under way;
// the block is freed with its last reference.
struct vlSharedBytes {
    int32_t references;
    size_t length;
    uint8_t *bytes;  // length bytes and a 0 byte, in the same block
};

// What images on the clipboard need of the graphics library and of the
// picture files above it; the player fills it at start-up. While a member
// is NULL its step fails as it does when it cannot be done: no ARGB array
// (ERR_MEM), no PNG written (ERR_WRITEFILE), no picture loaded
// (ERR_LOADPICTURE2).
struct vlClipboardPictureHooks {
    // A new array (FreeMemory) of the bitmap's width x height pixels as
    // 0xAARRGGBB, the mask (maskToAlpha) or alpha channel in the alpha
    // bytes; NULL when out of memory.
    uint32_t *(*BitMapToARGBArray)(const vlBitMap *bitmap, int32_t width, int32_t height, const vlMask *mask,
                                   const vlAlphaChannel *alpha, int32_t transparentColour, int32_t maskToAlpha);
    // A PNG of 8-bit RGB, or RGBA with withAlpha: 0 or an error.
    vlErrorCode (*SavePngFile)(const char *path, const uint32_t *pixels, int32_t width, int32_t height,
                               int32_t withAlpha);
    // The picture file reader (see media/formats/picture_file.h).
    vlErrorCode (*LoadPictureFile)(const char *path, int32_t *sharedPalette, int32_t pen, int32_t keyColour,
                                   uint32_t **pixels, uint32_t **palette, int32_t *transparentColour,
                                   int32_t *width, int32_t *height, int32_t *hasAlpha);
};
extern vlClipboardPictureHooks gClipboardPictureHooks;

// How long a read waits for the owner's next answer, and an outgoing
// transfer for the requestor's next step (5000 ms).
extern int32_t gClipboardSilenceLimitMs;

// ---- The commands' side (platform/linux/clipboard.h says what each does) --

int32_t SetClipboardContents(int32_t type, const vlClipboardData *data);
int32_t ClearClipboardContents();
int32_t PeekClipboardType(vlVmState *state, int32_t *type);
int32_t GetClipboardContents(vlVmState *state, vlClipboardData *data, int32_t *type);

// ---- The window's side -------------------------------------------------

// Drops the window's offer and the bytes of a read; nothing is offered.
void FreeClipboardBuffers(vlWindowState *ws);
// Another program took the selection: the offer goes (a read in progress
// keeps its bytes).
void DropClipboardOffer(vlWindowState *ws);
// The window closes: its offer, its read and its outgoing transfers end.
void ReleaseWindowClipboard(vlWindowState *ws);

// ---- The pump's side ---------------------------------------------------

// Answers another program's (or the player's own) request for the
// window's offer: TARGETS, the offered bytes in one property or, when
// they exceed one request, by INCR. A request that cannot be served is
// refused (property None).
void AnswerSelectionRequest(vlWindowState *ws, const XSelectionRequestEvent *request);
// The receiving state machine of a read: a SelectionNotify while a read is
// pending, a new value of "XCLIP_OUT" while an INCR transfer runs.
void HandleSelectionNotify(vlWindowState *ws, const XEvent *event);
// A property event that an outgoing INCR transfer waits for (the requestor
// deleted the last chunk): the next chunk is written. 1 when the event
// belonged to a transfer, else 0.
int32_t HandleTransferProperty(const XPropertyEvent *event);
// Ends the outgoing transfers whose requestors fell silent.
void ExpireClipboardTransfers();
// The number of outgoing transfers under way.
int32_t ClipboardTransferCount();
