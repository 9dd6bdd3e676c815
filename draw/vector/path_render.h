// Path rendering through the vector-graphics plug-in (gVectorPlugin): the
// commands that measure, move and draw paths, and the renderer that makes a
// path's picture with the draw style (fill, gradient, texture, outline,
// edge, shadow) and puts it on the output target with layers off. Main
// thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;
struct vlPath;

// Set the first time a command finds a vector plug-in.
extern int32_t gVectorEngineReady;
// ForcePathUse: Box, Circle, Ellipse, Polygon and Arc draw as paths.
extern int32_t gForcePathUseFlag;

struct vlShapeCoord;
// The geometry of a shape drawn as a path.
struct vlBridgedShape {
    int32_t type;  // SHAPE_BOX, SHAPE_CIRCLE, SHAPE_ELLIPSE, SHAPE_POLYGON, SHAPE_ARC
    int32_t width, height;
    int32_t corners[4];
    int32_t radiusX, radiusY;
    int32_t startAngle, endAngle, clockwise;
    const vlShapeCoord *points;
    int32_t pointCount;
};
// Draws the shape through a temporary path at (x, y) with the tags at the
// stack index (0: none); the path is freed whatever the result.
vlErrorCode PathBridge(vlVmState *state, const vlBridgedShape *shape, int32_t x, int32_t y, int32_t colour,
                       int32_t tagIndex);

// ERR_VECGFXPLUGIN while no vector plug-in is loaded; else 0.
vlErrorCode CheckVectorPlugin();
// Draws the path's picture with its extents' origin at (x, y) plus that
// origin (so path coordinates keep their meaning), in the colour, with the
// draw tags at the stack index (0: none). 0 or an error.
vlErrorCode RenderPathObject(vlVmState *state, vlPath *path, int32_t x, int32_t y, int32_t colour, int32_t tagIndex);

struct vlPathStyle;
struct vlDrawStyle;
struct vlDrawTransform;
struct vlLayerContent;
// What a path is drawn from: its commands, the path style, the draw style
// and the colour; `relative` adds the extents' origin to the position.
struct vlPathDrawing {
    const vlPath *path;
    const vlPathStyle *pathStyle;
    const vlDrawStyle *style;
    int32_t colour;
    int32_t relative;
};
// The renderer: the picture of the path at (x, y) (resolved for its inner
// size and anchors) put on the output target, or with layers on made a
// VECTORPATH layer. Without a given transform the tags at the stack index
// (0: none) are read. With SHAPE_REDRAW (the layer engine draws a layer
// again through the given transform) (x, y) is the anchor point and the
// picture goes into the content. 0 or an error.
vlErrorCode RenderPath(vlVmState *state, const vlPathDrawing *drawing, int32_t x, int32_t y,
                       const vlDrawTransform *given, int32_t tagIndex, int32_t flags, vlLayerContent *into);

int32_t CmdDrawPath(vlVmState *state);
int32_t CmdGetPathExtents(vlVmState *state);
int32_t CmdGetCurrentPoint(vlVmState *state);
int32_t CmdTranslatePath(vlVmState *state);
int32_t CmdNormalizePath(vlVmState *state);
int32_t CmdForcePathUse(vlVmState *state);
int32_t CmdAddTextToPath(vlVmState *state);

struct vlFont;
// The font's vector font handed back to the plug-in and forgotten.
vlErrorCode FreeFontVectorFont(vlFont *font);
// Shutdown: once a plug-in was used, every cached font's vector font.
void ReleasePathFonts();
