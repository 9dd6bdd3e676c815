// What the display library asks of the libraries above it: the video
// library (the videos shown on a display) and the anim and text libraries
// (their pictures loaded before the first window, the pictures of text
// objects). The top layer fills
// gDisplayHooks at start-up (player/player_libraries.cpp). Each member keeps
// the name of the function it stands for; one left NULL answers as if its
// library had nothing: no video plays, nothing waits for conversion.
// Main thread only.
#pragma once

#include <cstdint>

struct vlVmState;
struct vlDisplay;
struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;
struct vlObjectRef;
struct vlLayer;
struct vlDrawTransform;

// The picture a script object holds (mask or alpha may be NULL).
struct vlObjectPicture {
    const vlBitMap *bitmap;
    const vlMask *mask;
    const vlAlphaChannel *alpha;
    int32_t width, height;
    int32_t offsetX, offsetY;  // where the picture lies from the object's position (text objects)
};

// One video rectangle shown on a display (its shown position plus the
// letterbox offsets, and its shown size).
struct vlVideoRect {
    int32_t x, y, width, height;
};

// Flags of GetAnimFrameTarget.
enum : int32_t {
    ANIMTARGET_MODIFY = 1,  // the anim is to be changed
    ANIMTARGET_LAYER = 2    // the anim a layer shows: freed ones count, its layers keep it
};

struct vlDisplayHooks {
    // 1 while a video plays or is paused on the display (the video in *video).
    int32_t (*IsVideoOnDisplay)(vlDisplay *display, void **video);
    // Stops the videos shown on the display (before its picture changes).
    void (*StopDisplayVideos)(vlVmState *state, vlDisplay *display);
    // The shown position and size of the display's videos after its size
    // or scale changed.
    void (*ResizeDisplayVideos)(vlVmState *state, vlDisplay *display, int32_t flags);
    // Every video shown on the display that has a decoded frame presents
    // it again (the display was redrawn).
    void (*PresentDisplayVideoFrames)(vlVmState *state, vlDisplay *display);
    // Stores at most `capacity` rectangles of the videos that play or are
    // paused on the display and returns their number.
    int32_t (*DisplayVideoRects)(const vlDisplay *display, vlVideoRect *out, int32_t capacity);
    // GetAttribute of a video: 0 with a number in *value or a text in
    // *text (non-NULL), the lookup's error or ERR_UNKNOWNATTR.
    int32_t (*GetVideoAttribute)(vlVmState *state, const vlObjectRef *ref, int32_t attribute, int32_t *value,
                                 const char **text);
    // The raw frames of preloaded anims and the raw pixels of colour
    // bitmap fonts become bitmaps once the first window exists: 0 or an
    // error.
    int32_t (*ConvertPreloadedAnims)(vlVmState *state);
    int32_t (*ConvertPendingFontBitmaps)(vlVmState *state);
    // The anim library's frames for the render core: the pictures of frame
    // `frame` (0-based) of an anim at the anim's size, and that size;
    // *owned 1 when they are copies the caller frees (disk-based anims
    // decode the frame). `hidden` lets freed anims that layers still show
    // be found. 0, the anim lookup's error, ERR_ANIMFRAME or ERR_LOADFRAME.
    int32_t (*GetAnimFramePictures)(vlVmState *state, const vlObjectRef *ref, int32_t frame, int32_t hidden,
                                    vlBitMap **bitmap, vlMask **mask, vlAlphaChannel **alpha, int32_t *width,
                                    int32_t *height, int32_t *owned);
    // The slots of frame `frame` (1-based) of an in-memory anim as an output
    // target, the anim's size and record; `modify` (ANIMTARGET_ flags): the
    // anim is looked up to be changed, and an anim that layers show (the
    // script may have freed it) is found as a layer's own. 0, the lookup's
    // error, ERR_ANIMDISK or ERR_ANIMFRAME.
    // GetAttribute of an anim: *value gets the attribute's number
    // (`parameter` is the optional fourth argument, 0 when absent). 0, the
    // anim lookup's error, ERR_ANIMFRAME or ERR_UNKNOWNATTR.
    int32_t (*GetAnimAttribute)(vlVmState *state, const vlObjectRef *ref, int32_t attribute, int32_t parameter,
                                int32_t *value);
    // Frees the anims the script freed while layers showed them, once no
    // layer shows them any more.
    int32_t (*FreeHiddenAnims)(vlVmState *state);
    int32_t (*GetAnimFrameTarget)(vlVmState *state, const vlObjectRef *ref, int32_t frame, int32_t modify,
                                  vlBitMap **bitmap, vlMask ***mask, vlAlphaChannel ***alpha, int32_t *width,
                                  int32_t *height, void **record);
    // ModifyLayerFrames's anim side: the anim a layer shows becomes the
    // layer's own (a copy under an automatic id, unless the script freed it
    // already and `shared` is 0: no other layer shows it), marked freed;
    // then `count` frames are inserted (count > 0) or removed at `position`
    // (1-based, 0 the end; count 0 changes no frame). *ref gets the anim's
    // reference (also on an error), *frame the index of the frame shown
    // before (0-based; -1 when it was removed), *frameCount the new count.
    // 0 or the anim's error.
    int32_t (*ModifyLayerAnimFrames)(vlVmState *state, vlObjectRef *ref, int32_t shared, int32_t *frame,
                                     int32_t count, int32_t position, int32_t *frameCount);
    // CreateLayer's anim: `frames` frames of width x height filled with the
    // colour, with masks (all visible unless clear; the transparent colour
    // 0xAFC0DE) or alpha channels (255 unless clear) when asked, under an
    // automatic id written to *ref. 0 or ERR_MEM (nothing left). The release
    // frees the anim, or leaves it to the layers that show it.
    int32_t (*CreateLayerAnim)(vlVmState *state, vlObjectRef *ref, int32_t width, int32_t height, int32_t frames,
                               int32_t colour, int32_t withMask, int32_t withAlpha, int32_t clear);
    int32_t (*ReleaseLayerAnim)(vlVmState *state, const vlObjectRef *ref);
    // The picture of the text object of the reference: 0, or
    // ERR_FINDARRAY or ERR_FINDTEXTOBJECT.
    int32_t (*FindTextObjectPicture)(vlVmState *state, const vlObjectRef *ref, vlObjectPicture *out);
    // The same for a layer: objects freed while layers show them count.
    int32_t (*FindShownTextObjectPicture)(vlVmState *state, const vlObjectRef *ref, vlObjectPicture *out);
    // Frees the freed text objects that no layer shows any more.
    int32_t (*PurgeReplacedTextObjects)(vlVmState *state);
    // The anim library's frame builders behind the sprite library: LoadSprite
    // (type 32 of the anim loader) and CreateSprite's frames from the source
    // of kind `type` (argument 3 on, `argc` arguments in all) under *newId;
    // an error code, 0, or 1 when a handle was pushed. NULL: ERR_UNIMPLCMD.
    int32_t (*LoadAnimOrSprite)(vlVmState *state, int32_t type, vlObjectRef *madeOut);
    int32_t (*CreateSpriteFromSource)(vlVmState *state, vlObjectRef *newId, int32_t type, int32_t argc);
    // The anim file a preloaded sprite's frames were read from: a frame's
    // pixels go back to it, and it is closed once they are converted.
    void (*FreeAnimFileFrame)(void *file, uint32_t *pixels);
    void (*CloseAnimFile)(void *file);
    // GetLayerStyle's fields of a TEXTOUT or PRINT layer, set in the table
    // on the top of the stack.
    void (*SetTextLayerStyleFields)(vlVmState *state, const vlLayer *layer);
    // A TEXTOBJECT layer showing the object at x, y (position constants
    // resolved against its size) with the transform (its matrix refreshed
    // for the object's size; NULL: the object's own), at NewLayer's
    // position with its flags. 0, the object's lookup error or NewLayer's.
    int32_t (*InsertTextObjectLayer)(vlVmState *state, const vlObjectRef *ref, int32_t x, int32_t y,
                                     const vlDrawTransform *transform, int32_t position, int32_t flags);
    // GetAttribute of the text library: the attribute of a TEXTOBJECT or
    // FONT (by reference), of the current font (DISPLAY) or of a text
    // LAYER, pushed: 1 or an error (ERR_NOTXTLAYER, ERR_UNKNOWNATTR ...).
    int32_t (*PushTextAttribute)(vlVmState *state, int32_t type, const vlObjectRef *ref, const vlLayer *layer,
                                 int32_t attribute);
};
extern vlDisplayHooks gDisplayHooks;

// The hooks' answers; NULL members answer 0 and do nothing.
int32_t IsVideoOnDisplay(vlDisplay *display, void **video);
void StopDisplayVideos(vlVmState *state, vlDisplay *display);
void ResizeDisplayVideos(vlVmState *state, vlDisplay *display, int32_t flags);
void PresentDisplayVideoFrames(vlVmState *state, vlDisplay *display);
int32_t DisplayVideoRects(const vlDisplay *display, vlVideoRect *out, int32_t capacity);
int32_t ConvertPreloadedAnims(vlVmState *state);
int32_t ConvertPendingFontBitmaps(vlVmState *state);
// Without the anim library no anim is found (ERR_FINDANIM or ERR_FINDARRAY).
int32_t GetAnimFramePictures(vlVmState *state, const vlObjectRef *ref, int32_t frame, int32_t hidden,
                             vlBitMap **bitmap, vlMask **mask, vlAlphaChannel **alpha, int32_t *width,
                             int32_t *height, int32_t *owned);
int32_t GetAnimAttribute(vlVmState *state, const vlObjectRef *ref, int32_t attribute, int32_t parameter,
                         int32_t *value);
int32_t GetAnimFrameTarget(vlVmState *state, const vlObjectRef *ref, int32_t frame, int32_t modify,
                           vlBitMap **bitmap, vlMask ***mask, vlAlphaChannel ***alpha, int32_t *width,
                           int32_t *height, void **record);
int32_t ModifyLayerAnimFrames(vlVmState *state, vlObjectRef *ref, int32_t shared, int32_t *frame, int32_t count,
                              int32_t position, int32_t *frameCount);
// Without the anim library no anim can be made (ERR_UNSUPPORTEDFEAT).
int32_t CreateLayerAnim(vlVmState *state, vlObjectRef *ref, int32_t width, int32_t height, int32_t frames,
                        int32_t colour, int32_t withMask, int32_t withAlpha, int32_t clear);
int32_t ReleaseLayerAnim(vlVmState *state, const vlObjectRef *ref);
// Without the text library no text object is found.
int32_t FindTextObjectPicture(vlVmState *state, const vlObjectRef *ref, vlObjectPicture *out);
