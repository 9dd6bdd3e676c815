// Making anims: from animation files (in memory or disk-based), from
// pictures cut into a grid of frames, from a brush, another anim or a text
// object, and, for the sprite library, sprites from the same sources or
// from a list of sprites. One builder, CreateAnimFromFrames, does the work
// from a request record; LoadAnimOrSprite is the loader behind LoadAnim,
// LoadSprite and PlayAnimDisk. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;
struct vlObjectRef;
struct vlRawImage;
struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;
struct vlAnimFile;

// Source kinds and target types of a request.
enum : int32_t {
    ANIMSOURCE_PICTURE = 3,     // a picture or brush
    ANIMSOURCE_ANIM = 4,        // an anim or an anim file
    ANIMSOURCE_TEXTOBJECT = 8,
    ANIMSOURCE_SPRITES = 32,    // a list of sprites (command arguments)
    ANIMTARGET_ANIM = 4,
    ANIMTARGET_ANIMDISK = 20,   // PlayAnimDisk: an anim
    ANIMTARGET_SPRITE = 32
};

// Layouts.
enum : int32_t {
    ANIMLAYOUT_WHOLE = 3,  // the whole source is one frame
    ANIMLAYOUT_GRID = 7    // frames cut from a grid
};

// The build request, cleared by its maker.
struct vlAnimFrameSource {
    vlObjectRef *newId;           // a non-NULL handle asks for an automatic id
    const vlObjectRef *sourceId;  // brush, anim or text object, or NULL
    int32_t sourceKind;
    int32_t targetType;
    int32_t frameWidth;
    int32_t frameHeight;
    int32_t frameCount;
    int32_t framesPerRow;         // below 1: frame count
    int32_t x;
    int32_t y;
    int32_t sourceWidth;
    int32_t sourceHeight;
    int32_t sourceRowLength;      // pixels per row of a raw source picture
    int32_t layout;               // for a sprite list: the number of command arguments
    int32_t fromDisk;
    int32_t transparentColour;
    vlRawImage *rawImage;         // a picture kept as ARGB pixels (before the first display)
    vlBitMap *sourceBitMap;       // a loaded picture or the source brush's pictures
    vlMask *sourceMask;
    vlAlphaChannel *sourceAlpha;
    vlAnimFile *animFile;
    const char *fileName;
    int32_t loadAlpha;
    int32_t deinterlace;
};

// LoadAnim (type 4), LoadSprite (32) and PlayAnimDisk (20, which makes a
// disk-based anim with an automatic id into *madeOut): an error code, 0, or
// 1 when a handle was pushed.
int32_t LoadAnimOrSprite(vlVmState *state, int32_t type, vlObjectRef *madeOut);
// Builds the anim or sprite. Pictures frame 0 takes over from the request
// (a loaded picture as the whole frame) are cleared in the request, so the
// caller frees only what is still there. An error code, 0, or 1 when a
// handle was pushed.
int32_t CreateAnimFromFrames(vlVmState *state, vlAnimFrameSource *request);

// CreateSprite's frames: from the brush, anim or text object of argument 3
// (a brush cut into a grid by arguments 4 to 9), or from the sprites of
// arguments 3 on (type 32), under *newId; `argc` is the argument count.
// An error code, 0, or 1 when a handle was pushed.
int32_t CreateSpriteFromSource(vlVmState *state, vlObjectRef *newId, int32_t type, int32_t argc);

// The anim commands.
int32_t CmdLoadAnim(vlVmState *state);
int32_t CmdCreateAnim(vlVmState *state);
int32_t CmdLoadAnimFrame(vlVmState *state);
int32_t CmdIsAnim(vlVmState *state);
