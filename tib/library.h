// Library state: the format table, the process-wide options and the
// initialisation that every entry point runs first.
#pragma once

#include <cstdint>

#include "tib/tib.h"

namespace tib {

// One row of the format table; a row of null entries stands for no format.
struct TibFormatHandler {
  bool (*nameCheck)(const char* fileName);
  bool (*headerCheck)(TibStream* stream);
  TibError (*load)(TibStream* stream, TibImage* image, uint32_t flags, const TibPixelFormat* wanted);
  TibError (*save)(TibStream* stream, TibImage* image, const TibPixelFormat* fileFormat);
};

constexpr int32_t kFormatCount = 10;

// The handlers of every format, by TibFormat number (filled by the formats).
extern const TibFormatHandler kFormatHandlers[kFormatCount];

// Fills the table and the default options unless initialised.
void EnsureInitialised();
// Marks the library uninitialised (the table stays filled).
void MarkUninitialised();
const TibFormatHandler& FormatRow(int32_t format);
const TibOptions& CurrentOptions();
void SetOptions(const TibOptions& options);
TibOptions DefaultOptions();

// The image's compression, subImageCount and formatData as a saver of
// format should take them: as they are when the host set them or a loader
// of the same format (ICO and CUR count as one) filled them, else zero.
TibImageInfo SaverInfo(const TibImage* image, int32_t format);

}  // namespace tib
