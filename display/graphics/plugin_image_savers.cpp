// Image formats from 5 on: written by the image-saver plug-ins the plug-in
// manager loaded, the first in list order whose format table has the
// number.
#include "display/graphics/image_savers.h"

#include <cstring>

#include "imaging/ops/quantize.h"
#include "imaging/pixel_format.h"
#include "platform/linux/memory.h"
#include "runtime/core/errors.h"
#include "runtime/plugins/plugin_each.h"

namespace {

// The saver and its format row for a format number, or false.
bool FindImageSaver(int32_t format, vlPluginInfo **saver,
                    const vlPluginSaverFormat **row) {
  *row = nullptr;
  *saver = FindPluginFormat(
      PLUGINCAPS_SAVEIMAGE, format,
      [](const vlPluginInfo *info) {
        // A plug-in without a save function offers no format table, even if it has one.
        return info->SaveImage ? info->imageFormats : nullptr;
      },
      row);
  return *saver != nullptr;
}

} // namespace

// Fills one record for the plug-in in one of two forms: the request's own words, or palette
// indices made here. The chosen format row decides, not the request.
vlErrorCode SaveImageWithPlugin(vlSaveRequest *r) {
  vlPluginInfo *saver = nullptr;
  const vlPluginSaverFormat *row = nullptr;
  if (!FindImageSaver(r->format, &saver, &row))
    return ERR_UNKNOWNIMGOUT;
  vlImageSaveRecord record;
  // Palette, colour count and transparent index stay 0 on the ARGB path, which does not set them.
  std::memset(&record, 0, sizeof record);
  record.width = r->width;
  record.height = r->height;
  record.quality = r->quality;
  record.formatId = r->format;
  const bool argb = (row->flags & VL_IMAGESAVER_FORMAT_ARGB) != 0;
  const bool keepsAlpha = (row->flags & VL_IMAGESAVER_FORMAT_ALPHA) != 0;
  uint8_t *indices = nullptr;
  uint32_t palette[256] = {};
  if (argb) {
    record.pixels = reinterpret_cast<vlPluginWord>(r->pixels);
    record.bytesPerRow = r->width * 4;
    // The alpha flag needs both a channel in the request and a format that can store it.
    if (r->alpha && keepsAlpha)
      record.flags |= 1;
  } else {
    // The colour count matters only for palette formats, so ARGB formats accept a request with
    // none.
    if (r->colours < 1)
      return ERR_WRONGUSAGE;
    if (r->colours > 256)
      r->colours = 256;
    const int64_t count = static_cast<int64_t>(r->width) * r->height;
    if (count <= 0 || count > INT32_MAX)
      return ERR_MEM;
    indices =
        static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(count), 0));
    if (!indices)
      return ERR_MEM;
    int32_t colours = r->colours;
    // Unlike for GIF, no slot is reserved when there is no transparent colour, so pixels may use
    // the whole palette.
    if (!QuantizeImage(r->pixels, PIXFMT_ARGB32, 4, r->width, r->height,
                       r->width, indices, palette, &colours,
                       r->transparentColour, 0, r->dither)) {
      FreeMemory(indices);
      return ERR_MEM;
    }
    r->colours = colours;
    // Indices and palette belong to this call, so the record's pointers hold only until it
    // returns.
    record.pixels = reinterpret_cast<vlPluginWord>(indices);
    record.palette = reinterpret_cast<vlPluginWord>(palette);
    record.bytesPerRow = r->width;
    record.indexed = 1;
    record.colourCount = colours;
    // The quantiser gives a transparent colour the last slot.
    if (r->transparentColour != -1) {
      // With 16 colours made, the transparent index is 15.
      record.transparentIndex = colours - 1;
      record.flags |= 2;
    }
  }
  // The plug-in reports success as nonzero, the reverse of the error codes used here, hence the
  // translation at the return.
  const int32_t written = PluginEntry<vlPluginSaveImageFunction>(
      saver->SaveImage)(r->fileName, &record);
  FreeMemory(indices);
  return written != 0 ? 0 : ERR_SAVEIMAGE;
}
