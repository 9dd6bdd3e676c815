// One running transition effect: the record a transitionfx command fills
// and hands to the transition engine, the effect ids and the sets of ids
// the engine and the effects test, and the contract of an effect's step
// function and destructor. Main thread only.
#pragma once

#include <cstdint>

#include "runtime/core/object_registry.h"

struct vlVmState;
struct vlLayer;
struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;
struct vlBGPic;
struct vlTransitionEffect;

// A step function: stepMode 0 initialises (done is NULL), 1 draws the next
// frame (and sets *done on the last), 2 draws frame `frame` directly
// (seekable effects). 0 or an error code.
typedef int32_t (*vlEffectStepFn)(vlTransitionEffect *rec, int32_t *done);
// Frees what the effect keeps in its state block besides the block itself.
typedef void (*vlEffectDestroyFn)(vlTransitionEffect *rec, int32_t normal);

// Values of `speed`, `parameter` and `effect`.
enum : int32_t {
    NORMALSPEED = -1,
    FASTSPEED = -2,
    SLOWSPEED = -3,
    RANDOMPARAMETER = -1,
    RANDOMEFFECT = 140,
    FX_COUNT = 140,  // ids 0 .. 139
    FX_NONAME = 113  // the id without a name
};

// Target kinds (object types).
enum : int32_t {
    FXTARGET_BGPIC = 1,
    FXTARGET_BRUSH = 3,
    FXTARGET_TEXTOBJECT = 8,
    FXTARGET_BGPICPART = 13,
    FXTARGET_LAYER = 22,
    FXTARGET_HIDELAYER = 25,
    FXTARGET_REMOVELAYER = 26
};

// The ids the code names.
enum : int32_t {
    FX_HSTRIPES = 0,
    FX_VSTRIPES = 7,
    FX_HBLINDS8 = 14,
    FX_VBLINDS8 = 19,
    FX_VOPENCURTAIN = 24,
    FX_VCLOSECURTAIN = 25,
    FX_HOPENCURTAIN = 26,
    FX_HCLOSECURTAIN = 27,
    FX_BARS = 28,
    FX_QUARTERS = 29,
    FX_REVEALLEFT = 30,
    FX_REVEALRIGHT = 31,
    FX_REVEALTOP = 32,
    FX_REVEALBOTTOM = 33,
    FX_VLINES2 = 34,
    FX_HLINES2 = 35,
    FX_HLINES = 36,
    FX_VLINES = 37,
    FX_RECTCENTER = 38,
    FX_RECTNORTHWEST = 46,
    FX_HFLOWTOP = 70,
    FX_HFLOWBOTTOM = 71,
    FX_VFLOWLEFT = 72,
    FX_VFLOWRIGHT = 73,
    FX_HOPENGATE = 74,
    FX_HCLOSEGATE = 75,
    FX_VOPENGATE = 76,
    FX_VCLOSEGATE = 77,
    FX_PUSHLEFT = 78,
    FX_PUSHRIGHT = 79,
    FX_PUSHTOP = 80,
    FX_PUSHBOTTOM = 81,
    FX_PUZZLE = 82,
    FX_DIAGONAL = 83,
    FX_ROLLTOP = 84,
    FX_ROLLLEFT = 85,
    FX_WALLPAPERTOP = 86,
    FX_WALLPAPERLEFT = 87,
    FX_RECTBACKCENTER = 88,
    FX_RECTBACKNORTHWEST = 96,
    FX_CLOCKWIPE = 97,
    FX_STAR = 98,
    FX_HSTRANGEPUSH = 99,
    FX_VSTRANGEPUSH = 100,
    FX_SLIDELEFT = 101,
    FX_SLIDERIGHT = 102,
    FX_SLIDETOP = 103,
    FX_SLIDEBOTTOM = 104,
    FX_SPIRAL = 105,
    FX_SWISS = 106,
    FX_QUADRECT = 107,
    FX_HSPLIT = 108,
    FX_VSPLIT = 109,
    FX_UPNDOWN = 110,
    FX_CARDTOP = 111,
    FX_CARDBOTTOM = 112,
    FX_SUN = 114,
    FX_CROSSFADE = 115,
    FX_FADE = 116,
    FX_BLEND = 117,
    FX_ZOOMIN = 118,
    FX_ZOOMOUT = 119,
    FX_CRUSHLEFT = 120,
    FX_CRUSHRIGHT = 121,
    FX_CRUSHTOP = 122,
    FX_CRUSHBOTTOM = 123,
    FX_VFLIPCOIN = 124,
    FX_VLOWFLIPCOIN = 125,
    FX_HFLIPCOIN = 126,
    FX_HLOWFLIPCOIN = 127,
    FX_TURNDOWNTOP = 128,
    FX_TURNDOWNBOTTOM = 129,
    FX_TURNDOWNLEFT = 130,
    FX_TURNDOWNRIGHT = 131,
    FX_PIXELZOOM1 = 132,
    FX_PIXELZOOM2 = 133,
    FX_WATER1 = 134,
    FX_STRUDEL = 138,
    FX_DISSOLVE = 139
};

// The sets of ids (each 0 for an id outside 0..139).
int32_t IsWholeDisplayEffect(int32_t id);  // gates, pushes, slides, cards, zooms in/out, crushes, flips, turn-downs
int32_t IsBlendingEffect(int32_t id);      // cross-fade, fade, blend, water, strudel
int32_t IsOldPictureEffect(int32_t id);    // drawn from the old picture or scaling the picture themselves
int32_t IsTransparentOkEffect(int32_t id); // take a transparent picture as it is
int32_t IsSeekableEffect(int32_t id);      // can draw any frame directly
int32_t IsScrollEffect(int32_t id);        // 47 .. 54
// The id that takes an object away instead of bringing it on.
int32_t ReverseEffect(int32_t id);

struct vlTransitionEffect {
    vlVmState *state;
    vlLayer *layer;
    vlEffectStepFn stepFunction;
    vlEffectDestroyFn destroyFunction;
    int32_t targetKind;  // FXTARGET_...
    int32_t effect;      // 0 .. 139, or RANDOMEFFECT
    vlObjectRef objectId;  // layer kinds: the layer's position (1 = back) in `id`
    int32_t x, y;
    int32_t speed;        // a speed constant, or pixels per frame; the init's step afterwards
    int32_t speedOption;  // `speed` as given
    int32_t parameter;
    int32_t width, height;
    int32_t outputWidth, outputHeight;
    int32_t undoType, undoLevel;
    vlBitMap *newPicture;
    vlBitMap *oldPicture;
    vlBitMap *displayPicture;  // background target: the display as it looked before
    vlMask *newMask;
    vlAlphaChannel *newAlpha;
    int32_t layerBuffers;
    int32_t savedPartX, savedPartY;
    int32_t layerX, layerY;
    vlBGPic *previousOutput;
    int32_t ownsPicture, ownsMask, ownsAlpha;
    int32_t partX, partY;
    int32_t layersOption;
    int32_t reverse;
    int32_t bltFlags;
    int32_t scaledDisplay;
    int32_t async;
    int32_t restart;
    int32_t aborted;
    int32_t layerMode;
    int32_t forceRealtimeLayers;
    int32_t deferredRefresh, deferredDelete;
    int32_t *useCounter;  // the shown object's lock count, raised while the effect runs
    int32_t bgpicX, bgpicY;
    int32_t bgpicEmu;
    vlBGPic *bgpicEmuPicture;
    void *effectState;
    vlMask *spareMask;
    vlAlphaChannel *spareAlpha;
    int32_t stepMode;  // 0 initialise, 1 next frame, 2 draw frame `frame`
    int32_t frame;
    int32_t frameCount;
    int32_t noRefresh;
    int32_t replaying;
    int32_t finished;
    int32_t layerComposite;
    int32_t fadeLevel;
    int32_t noBorderFade;
    int32_t attached;  // the target became a layer the engine added
};

// The step function and destructor of an id; 0, or ERR_WRONGUSAGE for an
// id without one (outside 0..139, 113, or a family not built yet).
int32_t LookupEffect(int32_t id, vlEffectStepFn *step, vlEffectDestroyFn *destroy);
// 1 when the id has a step function.
int32_t IsEffectBuilt(int32_t id);
