// The layer engine: the layer list of a background picture, the making and
// freeing of layers, their pictures (filters, border, shadow caches), their
// bounds, and the refresh of the areas they cover. Every operation works on
// the layers of the current output target (gCurrentOutputTarget) of the
// current display. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/error_codes.h"
#include "runtime/core/object_registry.h"

struct vlVmState;
struct vlDisplay;
struct vlBGPic;
struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;
struct vlLayer;
struct vlLayerContent;
struct vlLayerPlanes;
struct vlDrawTransform;
struct vlDrawTags;
struct vlRectVector;
struct vlObjectData;
struct vlObjectHeader;

// USELAYERPOSITION: a coordinate that keeps the layer's own.
constexpr int32_t VL_KEEP_POSITION = 100000;

// ---- The list -----------------------------------------------------------

// The layer-output check: ERR_SELECTANIM, ERR_SELECTBRUSH, ERR_SELECTMASK,
// ERR_SELECTALPHACHANNEL by the output kind, ERR_NOLAYERS without layers.
vlErrorCode CheckLayerOutput();
int32_t CountLayers(vlBGPic *picture);
// The n-th layer from the back (1-based); NULL when n <= 0 or beyond.
vlLayer *GetLayerByIndex(vlBGPic *picture, int64_t n);
// 1-based position of the first layer with the name (without case), 0.
int32_t FindLayerByName(vlBGPic *picture, const char *name);
// The layer's position in the current output target's list, -1 when absent.
int32_t GetLayerIndex(const vlLayer *layer);
// A layer argument: a number is its position (truncated, unchecked), a
// string a layer name (ERR_FINDLAYER raised when none), other types raise
// ERR_STRORNUM.
int32_t GetLayerArg(vlVmState *state, int32_t index, vlBGPic *picture);
// A layer or group argument: a position (ERR_LAYERRANGE outside the list),
// a layer name, or a group name whose member number *groupIndex is given
// (*groupIndex becomes the next member's, or -1 after the last). 0 or
// ERR_LAYERRANGE, ERR_FINDLAYER (with the name), ERR_STRORNUM.
vlErrorCode FindLayerArgEx(vlVmState *state, int32_t index, vlBGPic *picture, vlLayer **out,
                           int32_t *groupIndex, int32_t *byGroup);
// Moves a layer of the current output target to the position (1 back, 0
// or beyond the list front): 1 when the order changed, else 0.
int32_t MoveLayerInList(vlLayer *layer, int64_t position);
// Names a layer: ERR_NAMETOOLONG above 255 characters, ERR_NAMEUSED when a
// layer of the current output target has it as name or group name,
// ERR_MEM. The old name stays on an error.
vlErrorCode SetLayerNameCore(vlLayer *layer, const char *name, size_t length);
// 1 when no later layer that is shown overlaps the layer's drawn rectangle.
int32_t IsLayerUncovered(vlBGPic *picture, vlLayer *layer);
// Hidden flag, transparency, shadow, border (with their fades), filters.
void CopyLayerStyleFields(vlLayer *target, const vlLayer *source);
// Sets the target's changed flag.
void MarkLayersChanged();

// ---- Records ------------------------------------------------------------

// Flags of NewLayer.
enum : int32_t {
    NEWLAYER_HIDDEN = 1,
    NEWLAYER_DISPLAYCONTENT = 2,  // build the display content when layer scaling applies
    NEWLAYER_NOOLDAREA = 4,
    NEWLAYER_REPLACE = 8          // replace the layer at the insert position
};

// A new zeroed content record.
vlLayerContent *AllocLayerContent();
// Makes a layer in the current output target's list from a filled content
// (taken over with the planes in every case: freed on failure). Position
// -1 front, 1 back, N the N-th from the back (beyond the list or other
// values: front). 0 or an error.
vlErrorCode NewLayer(vlVmState *state, int32_t type, const vlObjectRef *id, int32_t x, int32_t y, int32_t width,
                     int32_t height, const vlDrawTransform *transform, vlDrawTags *tags, vlBitMap *bitmap,
                     vlMask *mask, vlAlphaChannel *alpha, vlLayerContent *content, int32_t defaultPosition,
                     int32_t flags);
// A picture layer (BRUSH, BRUSHPART, BGPICPART) through NewLayer.
vlErrorCode AddPictureLayer(vlVmState *state, int32_t type, const vlObjectRef *id, int32_t partX, int32_t partY,
                            int32_t x, int32_t y, int32_t width, int32_t height, const vlDrawTransform *transform,
                            vlDrawTags *tags, vlBitMap *bitmap, vlMask *mask, vlAlphaChannel *alpha,
                            int32_t position, int32_t flags);
// An anim layer showing frame `frame` (0-based) of `frameCount`, with the
// frame's delay, through NewLayer; the pictures (own decoded frames or
// NULL) are taken over, freed on failure.
vlErrorCode InsertAnimLayer(vlVmState *state, const vlObjectRef *id, int32_t x, int32_t y, int32_t width,
                            int32_t height, const vlDrawTransform *transform, vlDrawTags *tags, vlBitMap *bitmap,
                            vlMask *mask, vlAlphaChannel *alpha, int32_t frame, int32_t frameCount, int32_t delay,
                            int32_t position, int32_t flags);
// A layer of frame `frame` (0-based; -1 the last) of the anim at x, y
// (position constants resolved against its size), with NewLayer's position
// and flags. 0, ERR_ANIMFRAME or the anim's errors.
vlErrorCode AddAnimFrameLayer(vlVmState *state, const vlObjectRef *id, int32_t frame, int32_t x, int32_t y,
                              int32_t position, int32_t flags);
void FreeLayerContent(vlVmState *state, int32_t type, vlLayerContent *content);
// The distinct contents, the name and the object data (the caller unlinks).
void FreeLayerRecord(vlVmState *state, vlLayer *layer);
// Removes a layer; unless noRefresh its bounds go into the vector (when
// given) or are refreshed; the outputs (any may be NULL) get its bounds.
void DeleteLayer(vlVmState *state, vlLayer *layer, int32_t noRefresh, int32_t *x, int32_t *y, int32_t *width,
                 int32_t *height, vlRectVector *vector);
// Builds the transformed (mode 0) or display (mode bit 1) content; bit 2
// refreshes the old and new areas, bit 4: there is no old area. 0 or an
// error (the layer is as before then).
vlErrorCode BuildLayerContent(vlVmState *state, vlLayer *layer, int32_t mode);
// The layer's display content made again at the current display's scale
// (BuildLayerContent mode 3), its old and new areas refreshed; nothing to
// make when the display does not scale the layer. 0 or an error.
vlErrorCode MakeLayerSnapshot(vlVmState *state, vlLayer *layer);
// A shape or path layer is drawn from a new record of its library: the
// current content is drawn again untransformed at its anchor point (its
// size follows) and the transformed and display contents are built again.
// The record is taken over (freed on failure, the layer left as it was).
// 0 or an error.
struct vlLayerPayload;
vlErrorCode ReplaceLayerPayload(vlVmState *state, vlLayer *layer, vlLayerPayload *payload);
// The object of a layer drawn by its library (the current content's
// payload) without a transform, with its anchor point at the current
// content's: into `out` (cleared first) its picture, drawn position and
// size. 0 or an error (out without pictures then).
vlErrorCode RenderPlainLayerContent(vlVmState *state, vlLayer *layer, vlLayerContent *out);
// 1 when the current display scales the layers of the picture.
int32_t LayerScalingApplies(const vlDisplay *display, const vlBGPic *picture);

// The picture a layer's transformed contents are made from: its own, else
// the object's (from the part position; a vector brush's source kept for
// drawing it again at another size).
struct vlRawImage;
struct vlLayerSource {
    vlBitMap *bitmap;
    vlMask *mask;
    vlAlphaChannel *alpha;
    int32_t kind;        // PICTURE_BITMAP or PICTURE_VECTOR
    vlRawImage *source;  // the vector source
    int32_t partX, partY;
};
vlErrorCode GetLayerSourcePicture(vlVmState *state, vlLayer *layer, vlLayerSource *out);

// The buttons of the picture bound to the old layer are bound to the new one.
void RebindLayerButtons(vlBGPic *picture, vlLayer *oldLayer, vlLayer *newLayer);
// Deletes the buttons of the picture bound to the layer.
void DeleteLayerButton(vlVmState *state, vlBGPic *picture, vlLayer *layer);

// ---- Pictures -------------------------------------------------------------

// The picture a layer is drawn through (see the definition). 0 or an error.
vlErrorCode GetLayerPicture(vlVmState *state, vlLayer *layer, vlLayerContent *content, int32_t applyFilters,
                            int32_t useTransformed, int32_t frame, vlBitMap **bitmap, vlMask **mask,
                            vlAlphaChannel **alpha, int32_t *width, int32_t *height);
// The content's border picture is built when missing. 0 or ERR_MEM.
vlErrorCode EnsureLayerBorder(vlVmState *state, vlLayer *layer, vlLayerContent *content);
// The content's shadow alpha is built when missing. 0 or an error.
vlErrorCode EnsureLayerShadow(vlVmState *state, vlLayer *layer, vlLayerContent *content);
// How far the layer's border reaches out of the content's drawn picture.
int64_t BorderInset(const vlLayer *layer, const vlLayerContent *content);
// How far a border of that size reaches out of a picture turned by the matrix.
int32_t GetTransformedInset(const double matrix[4], int32_t width, int32_t height, int32_t size);
// The shadow's rectangle (64-bit, saturated to int32 by the callers).
void GetShadowRect(const vlLayer *layer, const vlLayerContent *content, int64_t *x, int64_t *y, int64_t *width,
                   int64_t *height);
// The on-screen rectangle of the content with border and shadow.
void GetLayerBounds(vlVmState *state, vlLayer *layer, vlLayerContent *content, int32_t *x, int32_t *y,
                    int32_t *width, int32_t *height);
// Where the mask and alpha of the object a layer shows live.
vlErrorCode GetLinkedPictureSlots(vlVmState *state, vlLayer *layer, int32_t frame, vlMask ***mask,
                                  vlAlphaChannel ***alpha);
void FreeFilteredPicture(vlLayerContent *content);
void FreeLayerFilteredPictures(vlLayer *layer);
void FreeLayerBorderPictures(vlLayer *layer);
void FreeLayerAlphaCaches(vlLayer *layer);
// Frees the planes (each may be NULL) and clears them.
void FreeLayerPlanes(vlLayerPlanes *planes);
void FreeContentPictures(vlVmState *state, vlLayerContent *content);
void FreeContentClipRegion(vlVmState *state, vlLayerContent *content);

// ---- Refresh --------------------------------------------------------------

// The layer engine's own rectangle list.
extern vlRectVector gLayerRects;
// The layer's bounds refreshed at once (display output) or queued (a
// selected background picture).
void InvalidateLayer(vlVmState *state, vlLayer *layer);
void AddRefreshRect(vlVmState *state, int32_t x, int32_t y, int32_t width, int32_t height);
// The layer's bounds join the display's pending rectangles (never growing).
void AddLayerDirtyRect(vlDisplay *display, void *layer);
// Appends the layer's bounds to a growing list.
void AddLayerDirtyRect(vlVmState *state, vlRectVector *vector, vlLayer *layer, vlLayerContent *content);
// Recomposes every live rectangle of the list into the composite and puts
// it out; RefreshLayerDirtyRects does so with gLayerRects.
void RefreshDirtyRects(vlVmState *state, vlRectVector *vector);
void RefreshLayerDirtyRects(vlVmState *state);
// The display's pending list merged and put out (a full list: the whole
// picture), then emptied.
void RefreshPendingRects(vlVmState *state, vlDisplay *display);
void RefreshDisplayRect(vlVmState *state, int32_t x, int32_t y, int32_t width, int32_t height);
// The display content takes the drawn size, the position of its anchor
// point x, y and the picture (when given; the content then owns it); the
// caches of the old size go (a background job that uses the layer is told
// instead); the old area (a width of -1: the layer's bounds now) and the
// new one are refreshed or queued unless the layer is hidden or pending.
// REPOSITION_KEEPLINE: a LINE layer keeps its drawn position. 0.
struct vlAreaRect;
enum : int32_t { REPOSITION_KEEPLINE = 0x40 };
vlErrorCode RepositionLayer(vlVmState *state, vlLayer *layer, vlAreaRect *old, int32_t x, int32_t y, int32_t width,
                            int32_t height, vlBitMap *bitmap, vlMask *mask, vlAlphaChannel *alpha, int32_t flags);
// Flags of PlaceLayer.
enum : int32_t { PLACE_XRELATIVE = 1, PLACE_YRELATIVE = 2 };
// Moves a layer (100000 keeps a coordinate); unless noRefresh the old and
// new bounds go into the vector or are refreshed.
void PlaceLayer(vlVmState *state, vlLayer *layer, int32_t x, int32_t y, int32_t flags, int32_t noRefresh,
                vlRectVector *vector);
// A rectangle {x, y, width, height}, grown to cover the second one.
void UnionRect(int32_t *x, int32_t *y, int32_t *width, int32_t *height, int32_t x2, int32_t y2, int32_t width2,
               int32_t height2);
int32_t RectsIntersect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4,
                       int32_t y4);
void ClipRectToSize(int32_t width, int32_t height, int32_t *x, int32_t *y, int32_t *rectWidth, int32_t *rectHeight);

// ---- Move lists -------------------------------------------------------------

// Head of the move lists (object type MOVELIST), the library's object list.
vlObjectHeader *&LayerMoveListHead();
// Frees every move list (shutdown).
void FreeMoveLists();

// Moves a layer (100000 keeps a coordinate) and shows the frame (1-based;
// anim layers) through the style engine, refreshing unless deferred.
int32_t SetLayerXYFrame(vlVmState *state, vlLayer *layer, int32_t x, int32_t y, int32_t frame, int32_t deferred);
