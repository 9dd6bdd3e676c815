// Background pictures: the picture a display shows behind everything else
// and the container of that display's layers, on-screen sprites and
// buttons. The bgpic library keeps every picture in gBGPicList; displays
// point to the one they show and own none (a display's own picture is
// freed by its id).
//
// Three picture triples (bitmap, mask, alpha channel) may share records:
// right after creation all three are the same. The base triple is the
// picture as loaded or created, the scaled triple the picture at its own
// size (ScaleBGPic, display resizing), the shown triple what the display
// puts out (the scaled one, except while a display scales its layers).
// Every free compares identities, so a shared record is freed once.
// Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "base/lists.h"
#include "imaging/gradient_record.h"
#include "runtime/core/object_registry.h"

struct vlVmState;
struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;
struct vlRawImage;
struct vlLayer;
struct vlSpriteInstance;
struct vlBGPicButton;
struct vlClipRegion;

// Fill styles of a picture's fill block.
enum : int32_t { FILLNONE = 0, FILLCOLOR = 1, FILLGRADIENT = 2, FILLTEXTURE = 3 };

// Kinds of picture.
enum : int32_t {
    BGPICKIND_BITMAP = 0,  // a bitmap picture
    BGPICKIND_RENDER = 1   // re-renderable: a vector source, or made from its fill alone
};

// How a picture was filled. Kept by value; the display code compares and
// copies the block as a whole, so it points to nothing outside but the
// private texture copy.
struct vlBGPicFill {
    int32_t fillStyle;  // FILLNONE .. FILLTEXTURE
    int32_t fillColor;  // 0xRRGGBB
    vlGradient gradient;
    vlObjectRef textureBrush;
    vlBitMap *textureBitMap;  // private copy of the texture brush's bitmap, made on first use
    int32_t textureX, textureY;
    int32_t textureWidth, textureHeight;
    int32_t generated;  // 1: made from this block alone, made again when the display's backfill or size changes
};

struct vlBGPic {
    vlObjectHeader header;  // type BGPIC (1)
    vlRawImage *source;     // kept for re-rendering (vector pictures; pictures loaded before any window)
    vlBitMap *shownBitMap;
    vlMask *shownMask;
    vlAlphaChannel *shownAlpha;
    vlBitMap *scaledBitMap;
    vlMask *scaledMask;
    vlAlphaChannel *scaledAlpha;
    vlBitMap *baseBitMap;
    vlMask *baseMask;
    vlAlphaChannel *baseAlpha;
    int32_t shownWidth, shownHeight;
    int32_t width, height;  // the picture's own (logical) size: that of the scaled triple
    int32_t baseWidth, baseHeight;
    int32_t sourceRowLength;   // pixels per row of the source's ARGB data
    int32_t transparentColor;  // -1 none
    int32_t *palette;          // 256 colours from the picture reader, or NULL
    vlList layers;             // back to front (the layer engine's vlLayer records)
    vlSpriteInstance *sprites; // on-screen sprites, singly linked
    int32_t locked;            // refuses modification
    int32_t freedButShown;     // freed by the script while still shown
    vlBGPicButton *buttons;    // the buttons of the event library, singly linked
    // The layer engine's share.
    vlLayer *drawLayer;  // the layer drawn into while a layer is selected
    int32_t layerCount;
    // Used only while the record is an output-target descriptor: the
    // target's type (3 brush, 4 anim frame, 22 layer), its frame and record.
    int32_t targetType, targetFrame;
    void *targetRecord;
    int32_t layersChanged;    // set by the layer engine
    vlClipRegion *clipRegion; // the clip region that drawing into this picture uses
    vlBGPicFill fill;
    int32_t kind;  // BGPICKIND_...
};

// Head of the list of every background picture.
extern vlBGPic *gBGPicList;

// Flags of FindBGPic.
enum : int32_t {
    FINDBGPIC_MODIFY = 1,      // the caller changes the picture (refuses a locked one)
    FINDBGPIC_RELEASED = 2,    // also pictures freed while still shown
    FINDBGPIC_NOUNSHARE = 4    // no private copies for the layers that show it
};

// A handle in an id pair that asks for an automatic handle.
inline vlObjectRef AutomaticBGPicRef() { return vlObjectRef{0, reinterpret_cast<void *>(1)}; }

// A new record appended to gBGPicList: all three triples the given planes
// (which it takes over), all three sizes width x height; the fill block is
// copied when given. A set handle in *ref becomes the record's own address
// and is written back. 0 or ERR_MEM (nothing is taken over then).
vlErrorCode NewBGPicRecord(vlObjectRef *ref, int32_t kind, int32_t width, int32_t height, int32_t rowLength,
                           vlRawImage *source, vlBitMap *bitmap, int32_t *palette, int32_t transparentColor,
                           vlMask *mask, vlAlphaChannel *alpha, const vlBGPicFill *fill, vlBGPic **out);
// A new picture of one colour with the fill {FILLCOLOR, colour, generated}.
// 0 or ERR_MEM.
vlErrorCode NewColorBGPic(vlObjectRef *ref, int32_t width, int32_t height, int32_t colour, vlBGPic **out);
// The record of a reference (released ones only with FINDBGPIC_RELEASED):
// 0; ERR_LOCKEDOBJ for a locked picture the caller modifies; ERR_FINDARRAY
// for an unknown handle, else ERR_FINDBGPIC with the id.
vlErrorCode FindBGPic(vlVmState *state, const vlObjectRef *ref, vlBGPic **out, int32_t flags);
// A deep copy appended to gBGPicList under the reference (an automatic
// ref becomes the copy's handle): palette, the three triples as far as
// they are separate, the fill's texture, the object data; a source is
// shared (one more reference). Layers, sprites, buttons, clip region and
// lock are not copied. 0 or ERR_MEM (nothing left).
vlErrorCode CopyBGPicRecord(vlVmState *state, const vlBGPic *picture, vlObjectRef *ref, vlBGPic **out);
// The copy that copy-on-write gives the layers that show a picture: a copy
// under an automatic handle, written to *copy.
int32_t CopyBGPicForLayers(vlVmState *state, void *picture, void **copy);
// 1 when drawing goes to the picture: the current display draws into it,
// or the descriptor of a selected brush, mask or alpha channel names it.
int32_t IsBGPicOutputTarget(const vlObjectRef *ref);
// Frees the picture of that reference: ERR_MODIFYABGPIC while it is the
// current output target, ERR_LOCKEDOBJ while locked; one that a display
// shows or a layer names is released instead (id 0, its own address as
// handle). A missing one is an error only with reportMissing.
vlErrorCode FreeBGPicById(vlVmState *state, const vlObjectRef *ref, int32_t reportMissing);
// Frees what the record owns (layers, source, the three triples, palette,
// texture copy, buttons, sprites, object data), not the record.
void FreeBGPicContents(vlVmState *state, vlBGPic *picture, int32_t detach);
// Frees the scaled pictures that are not base pictures and the shown ones
// that are neither.
void FreeBGPicScaledCopies(vlBGPic *picture);
// Shutdown: frees every picture.
void FreeAllBGPics(vlVmState *state);
// Frees the released pictures that no display shows and no layer names.
void PurgeFreedBGPics(vlVmState *state);
// 1 when a display of gDisplayList shows the picture.
int32_t IsBGPicShown(const vlBGPic *picture);
