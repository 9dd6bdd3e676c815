// The box border of a turned or skewed plain picture on a layer: the edge
// outline of a box of the picture's size, filled.
#include "draw/box_border.h"

#include "display/bgpic/bgpic_record.h"
#include "display/graphics/draw_tags.h"
#include "draw/cv_raster.h"
#include "draw/draw_style.h"
#include "draw/shape_outlines.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/plane_ops.h"
#include "runtime/core/errors.h"

// Builds the border picture in two steps: the edge outline of a box is computed in the shared draw
// buffers and filled into a temporary coverage plane, then that plane becomes a mask over a bitmap
// of one flat colour. Both outputs are cleared first and set only at the very end, so each error
// return leaves them null. On success the caller owns the bitmap and the mask.
vlErrorCode RenderBoxBorder(const double matrix[4], double anchorX,
                            double anchorY, int32_t width, int32_t height,
                            int32_t colour, int32_t size, int32_t pictureWidth,
                            int32_t pictureHeight, vlBitMap **bitmap,
                            vlMask **mask) {
  *bitmap = nullptr;
  *mask = nullptr;
  if (width < 1 || height < 1 || size < 1 || pictureWidth < 1 ||
      pictureHeight < 1)
    return ERR_WRONGUSAGE;
  vlErrorCode e = AllocDrawBuffers();
  if (e)
    return e;
  // A local style keeps the user's current settings in gDrawStyle out of the border.
  vlDrawStyle style;
  InitDrawStyle(&style);
  style.fillStyle = FILLCOLOR;
  style.formStyle = FORM_EDGE;
  style.edgeSize = size;
  style.edgeColour = colour & 0xFFFFFF;
  vlDrawTransform transform{};
  for (int32_t i = 0; i < 4; i++)
    transform.matrix[i] = matrix[i];
  transform.anchorX = anchorX;
  transform.anchorY = anchorY;
  vlShapeDesc job{};
  job.type = SHAPE_BOX;
  job.width = width;
  job.height = height;
  job.style = &style;
  job.transform = &transform;
  // Both outlines are written into shared scratch memory, so the edge has to be filled before
  // anything else uses these buffers. Only the edge outline is drawn; the shape outline is a
  // by-product.
  vlShapePoint *shape = gDrawBuffers.points[0], *edge = gDrawBuffers.points[1];
  int32_t shapeCount = 0, edgeCount = 0;
  if ((e = BuildShapeEdges(&job, shape, &shapeCount, edge, &edgeCount)))
    return e;
  if (edgeCount < 3 || job.pictureWidth < 1 || job.pictureHeight < 1)
    return ERR_MEM;
  const int32_t w = pictureWidth, h = pictureHeight;
  // Half the size difference centres the outline: with w 120, job.pictureWidth 100 and shapeX 0,
  // dx is 10. A picture smaller than the outline gives a negative half, and the overhang is cut.
  const int32_t dx =
      SaturateTrunc(job.shapeX + (double(w) - job.pictureWidth) / 2);
  const int32_t dy =
      SaturateTrunc(job.shapeY + (double(h) - job.pictureHeight) / 2);
  vlAlphaChannel *cover = AllocAlphaChannel(w, h, 1);
  vlBitMap *b = AllocBitMap(w, h);
  // The mask is made for the bitmap, so it comes second; a non-null m therefore implies a non-null
  // b.
  vlMask *m = b ? AllocMask(b, w, h, 1) : nullptr;
  // Filled without anti-aliasing, because a mask bit can only be visible or not.
  if (cover && m)
    e = CvFillPolygon(cover, edge, edgeCount, dx, dy, 0);
  if (!cover || !m || e) {
    FreeAlphaChannel(cover);
    FreeMask(m);
    if (b)
      FreeBitMap(b);
    // With e still 0 the cause was a failed allocation.
    return e ? e : ERR_MEM;
  }
  RectFillBitMap(b, 0, 0, w, h, static_cast<uint32_t>(colour) & 0xFFFFFF);
  const vlAlphaMaskRect rect{0, 0, 0, 0, w, h};
  AlphaToMask(cover->data, m->data, cover->bytesPerRow, m->bytesPerRow,
              MASKVISIBLE, &rect);
  FreeAlphaChannel(cover);
  *bitmap = b;
  *mask = m;
  return 0;
}
