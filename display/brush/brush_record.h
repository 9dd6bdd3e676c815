// Brushes: pictures held in memory under a script-chosen identifier, each
// a bitmap of the display's pixel format with an optional one-bit mask and
// an optional alpha channel. The brush library keeps every brush in
// gBrushList (appended at the end), finds them by id pair, makes, copies,
// replaces and frees them, and keeps a brush that layers still show alive
// as a released record (id 0, its own address as handle, freed = 1) until
// no layer shows it. Brushes loaded by the preload list before any display
// existed keep only their ARGB source and a crop rectangle until the first
// display opens. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "runtime/core/object_registry.h"

struct vlVmState;
struct vlRawImage;
struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;

// Brush kinds.
enum : int32_t { BRUSHKIND_BITMAP = 0, BRUSHKIND_VECTOR = 1 };

// Mask colours that name no colour of the picture.
constexpr int32_t MASKCOLOR_NONE = -1;
constexpr int32_t MASKCOLOR_REQUESTED = 0xAFC0DE;  // a mask asked for without a colour
constexpr int32_t MASKCOLOR_FROMLAYER = 0x123456;  // a mask taken over from a layer

struct vlBrush {
    vlObjectHeader header;  // type BRUSH (3)
    vlRawImage *source;     // vector source, or a preloaded brush's pixels; NULL otherwise
    vlBitMap *bitmap;
    vlMask *mask;
    vlAlphaChannel *alpha;
    int32_t width, height;
    int32_t sourceRowLength;  // pixels per row of the source's pixels
    int32_t locked;           // raised by running transition and move jobs
    int32_t freed;            // 1: freed by the script but still shown by a layer
    int32_t maskColor;        // MASKCOLOR_NONE, a colour 0xRRGGBB, or one of the marks above
    int32_t transformed;      // 1: a vector brush that has been transformed
    int32_t kind;             // BRUSHKIND_...
    int32_t cropX, cropY, cropWidth, cropHeight;  // preloaded brushes: the part to keep
    int32_t hardware;             // 1: the bitmap lives in video memory (never here)
    int32_t hardwareAttachments;  // bit 1: the platform took the mask, bit 2: the alpha
};

extern vlBrush *gBrushList;

inline vlBrush *NextBrush(const vlBrush *brush) { return reinterpret_cast<vlBrush *>(brush->header.next); }
inline vlObjectRef BrushRef(const vlBrush *brush) { return vlObjectRef{brush->header.id, brush->header.handle}; }
// A creation reference that asks for an automatic handle: the new
// record's address is written back into it.
inline vlObjectRef AutomaticBrushRef() { return vlObjectRef{0, reinterpret_cast<void *>(1)}; }

// Flags of FindBrush.
enum : int32_t {
    FINDBRUSH_MODIFY = 1,     // refuse a locked brush; give the layers that show it a copy
    FINDBRUSH_RELEASED = 2,   // released records too
    FINDBRUSH_NOUNSHARE = 4,  // with MODIFY: no copy for the layers
    FINDBRUSH_NOVECTOR = 8,   // refuse vector brushes (ERR_BRUSHTYPE)
    FINDBRUSH_HARDWARE = 0x10 // allow hardware brushes (else ERR_HWBRUSH)
};

// The first record whose id pair equals the reference (released ones only
// with FINDBRUSH_RELEASED). 0; ERR_BRUSHTYPE, ERR_HWBRUSH, ERR_LOCKEDOBJ or
// the copy's error by the flags; ERR_FINDARRAY for an unknown handle, else
// ERR_FINDBRUSH with the id as error number.
vlErrorCode FindBrush(vlVmState *state, const vlObjectRef *ref, vlBrush **out, int32_t flags);
// The error of a brush reference that names nothing.
vlErrorCode BrushNotFound(const vlObjectRef *ref);
// 1 when the current display draws into a selected brush (output kind 3,
// 28 or 30) named by this id pair.
int32_t IsSelectedOutputBrush(const vlObjectRef *ref);

// A record appended to gBrushList that takes over the given pictures and
// source; an automatic ref becomes the record's handle. 0 or ERR_MEM
// (nothing taken over: the caller still owns what it passed).
vlErrorCode AddBrush(vlObjectRef *ref, int32_t kind, int32_t width, int32_t height, int32_t sourceRowLength,
                     int32_t transformed, vlRawImage *source, vlBitMap *bitmap, int32_t maskColor, vlMask *mask,
                     vlAlphaChannel *alpha, vlBrush **out);
// A brush of width x height filled with the colour (unless noFill); with
// withMask a mask (all visible unless clear; mask colour 0xAFC0DE), with
// withAlpha an alpha channel (255 unless clear). 0 or ERR_MEM (nothing left).
vlErrorCode NewBrush(vlObjectRef *ref, int32_t width, int32_t height, int32_t colour, int32_t withMask,
                     int32_t withAlpha, int32_t clear, int32_t noFill, vlBrush **out);
// Releases the source and frees the pictures and object data (not the record).
void FreeBrushData(vlVmState *state, vlBrush *brush);
// Unlinks the first record (released ones included) with the id pair and
// frees it. 0, ERR_FINDARRAY or ERR_FINDBRUSH.
vlErrorCode DeleteBrushRecord(vlVmState *state, const vlObjectRef *ref);
// The release protocol: ERR_MODIFYABR for the selected output brush,
// ERR_LOCKEDOBJ for a locked one; a brush that layers show becomes a
// released record, any other is freed. A missing brush is an error only
// with reportMissing.
vlErrorCode FreeBrushById(vlVmState *state, const vlObjectRef *ref, int32_t reportMissing);
// Frees every released brush that no layer shows any more.
vlErrorCode PurgeReleasedBrushes(vlVmState *state);
// Shutdown: frees every record, released ones included.
void FreeAllBrushes(vlVmState *state);

// Preloaded brushes get their bitmaps (and masks) once the first display
// is open: 0 or the first error, which stops the walk.
vlErrorCode MakePendingBrushBitMaps(int32_t noHardware);
// The width x height part at (x, y) of ARGB pixels fullWidth wide (and of
// their alpha channel when given): new copies, or the inputs themselves
// when the part is the whole. 0 or ERR_MEM (nothing left).
vlErrorCode CropARGB(uint32_t *pixels, vlAlphaChannel *alpha, int32_t x, int32_t y, int32_t width, int32_t height,
                     int32_t fullWidth, int32_t fullHeight, uint32_t **outPixels, vlAlphaChannel **outAlpha);

// A deep copy appended to gBrushList under the reference (an automatic ref
// becomes the copy's handle): pictures, vector source (one more
// reference) and object data. 0, ERR_MEM or the object data's error.
vlErrorCode CopyBrushRecord(vlVmState *state, const vlBrush *brush, vlObjectRef *ref, int32_t videoMemory,
                            vlBrush **out);
// The copy that copy-on-write gives the layers that show a brush: a copy
// under an automatic handle, written to *copy.
int32_t CopyBrushForLayers(vlVmState *state, void *brush, void **copy);
// The pictures and size of an unreleased brush that is neither a vector
// nor a hardware brush (any out may be NULL): 1, or 0 (for a missing
// numeric id the error number is set to it).
int32_t GetBrushBitMaps(void *unused, const vlObjectRef *ref, vlBitMap **bitmap, vlMask **mask,
                        vlAlphaChannel **alpha, int32_t *width, int32_t *height);
// Replaces the brush's pictures by new ones (freeing the old, which differ)
// and sets its size.
void ReplaceBrushPictures(vlBrush *brush, vlBitMap *bitmap, vlMask *mask, vlAlphaChannel *alpha, int32_t width,
                          int32_t height);
