// Anim objects: a numbered sequence of equally sized frames, each a bitmap
// with an optional mask and alpha channel, and a delay for every frame.
// In-memory anims decode every frame when they are made; disk-based anims
// keep their file open and decode a frame each time it is needed. This
// module holds the record and its list, lookup by id, the sharing rules with
// layers (locks and hidden copies), a frame's pictures and delay, copies,
// freeing, and the conversion of anims loaded before the first display.
// Main thread only; the lock count is a plain counter.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "runtime/core/object_registry.h"

struct vlVmState;
struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;
struct vlAnimFile;

struct vlAnim {
    vlObjectHeader header;       // type 4 (ANIM)
    int32_t width;               // the anim's size: every in-memory frame has it,
    int32_t height;              // disk-based frames are scaled to it
    int32_t frameCount;
    int32_t diskBased;           // 1: frames are read from the file on demand
    int32_t frameWidth;          // frames as delivered: the anim's size in memory,
    int32_t frameHeight;         // the file's frame size for disk-based anims
    int32_t smoothScaling;       // disk-based frames scale with smoothing
    int32_t lockCount;           // above 0 while a playback runs on the anim
    int32_t hidden;              // freed by the script while a layer shows it
    int32_t transparentColour;   // 0xRRGGBB from which frame masks are made, -1 none
    int32_t loadAlpha;           // frames carry an alpha channel
    vlAnimFile *animFile;        // disk-based anims; in-memory ones while raw frames are kept
    vlBitMap **bitmaps;          // per frame, in-memory anims only
    vlMask **masks;              // per frame (entries may be NULL)
    vlAlphaChannel **alphas;     // per frame (entries may be NULL)
    uint32_t **rawFrames;        // per frame while no display exists
    char *fileName;              // disk-based anims: the record's own copy
    int32_t *delays;             // per frame, milliseconds; -1: the file's delay
    int32_t deinterlace;         // the load option, to reopen the file
};

extern vlObjectHeader *gAnimList;

// FindAnim flags.
enum : int32_t {
    FINDANIM_CHANGE = 1,       // the caller will change the anim
    FINDANIM_HIDDEN = 2,       // hidden records count too
    FINDANIM_KEEPSHARED = 4    // with FINDANIM_CHANGE: do not unshare
};

// Appends a new cleared record of type 4 to the list, with the id (a
// reference with a handle asks for an automatic id: the handle becomes the
// record's address and is written back), the size (also as frame size) and
// the other fields given; object data, delays and file name are the
// caller's to set. 0 or ERR_MEM.
vlErrorCode NewAnim(vlObjectRef *ref, int32_t width, int32_t height, uint32_t **rawFrames,
                    vlBitMap **bitmaps, vlMask **masks, vlAlphaChannel **alphas,
                    int32_t frameCount, int32_t transparentColour, int32_t loadAlpha,
                    int32_t diskBased, int32_t deinterlace, vlAnim **out);
// Looks up an anim: 0 with *out set, ERR_LOCKEDOBJ (changing a locked
// anim), the unsharing's error, ERR_FINDARRAY for a handle or ERR_FINDANIM
// (the id as the error's number).
vlErrorCode FindAnim(vlVmState *state, const vlObjectRef *ref, vlAnim **out, int32_t flags);
// A frame's pictures. In memory without `copy` they stay the anim's; with
// `copy` (and always for disk-based anims) the caller owns them. Disk-based
// frames are scaled to the anim's size unless `native` is set or the sizes
// agree. 0, ERR_LOADFRAME, ERR_MEM or the scaler's error.
vlErrorCode GetAnimFrameBitmaps(vlAnim *anim, int32_t frame, int32_t copy, int32_t native,
                                vlBitMap **bitmap, vlMask **mask, vlAlphaChannel **alpha);
// Milliseconds: the delay table's entry, else the file's delay for a
// disk-based anim, else 0.
int32_t ReadAnimFrameDelay(const vlAnim *anim, int32_t frame);
// A copy of the anim under `ref` (in/out as for NewAnim): the frames, the
// delays and the object data; a disk-based copy opens the file again. 0 or
// an error, with nothing of the copy left. *copyOut (may be NULL) receives it.
vlErrorCode CopyAnimRecord(vlVmState *state, vlAnim *anim, vlObjectRef *ref, vlAnim **copyOut);
// Frees the anim of that id: ERR_MODIFYAANIM (it is the selected output),
// ERR_LOCKEDOBJ, or with `report` ERR_FINDARRAY / ERR_FINDANIM; else 0. An
// anim that layers show becomes hidden under its own handle instead.
vlErrorCode FreeAnimById(vlVmState *state, const vlObjectRef *ref, int32_t report);
// Unlinks and frees the record of that id (hidden or not): 0, ERR_FINDARRAY
// or ERR_FINDANIM.
vlErrorCode DeleteAnim(vlVmState *state, const vlObjectRef *ref);
// Frees everything the record owns, not the record.
void ReleaseAnimData(vlVmState *state, vlAnim *anim);
// Frees the non-NULL entries of the arrays (raw frames through the anim
// file when one is given) and the arrays themselves. Any may be NULL.
void FreeAnimFrameArrays(vlAnimFile *file, vlBitMap **bitmaps, vlMask **masks,
                         vlAlphaChannel **alphas, uint32_t **rawFrames, int32_t count);
// Frees the hidden anims that no layer shows any more. 0.
int32_t FreeHiddenAnims(vlVmState *state);
// At shutdown: every anim, whatever its lock or hidden flag, then every anim
// stream (finished first).
void FreeAllAnims(vlVmState *state);
// When the first display opens: the raw frames of preloaded in-memory anims
// become bitmaps and masks. 0, or the first error (the remaining anims stay
// unconverted).
int32_t ConvertPreloadedAnims();

// The per-frame arrays of an anim of `count` frames, allocated cleared
// together: 0 or ERR_MEM (none left).
vlErrorCode AllocAnimFrameArrays(int32_t count, vlBitMap ***bitmaps, vlMask ***masks,
                                 vlAlphaChannel ***alphas, uint32_t ***rawFrames);
// A delay table of `count` entries of -1, or NULL.
int32_t *NewAnimDelays(int32_t count);
