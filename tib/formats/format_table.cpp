// The format table: one row per TibFormat number. Row 3 stays empty.
#include "tib/formats/formats.h"
#include "tib/library.h"

namespace tib {

const TibFormatHandler kFormatHandlers[kFormatCount] = {
    {nullptr, nullptr, nullptr, nullptr},  // 0 BMP
    {nullptr, nullptr, nullptr, nullptr},  // 1 ICO
    {nullptr, nullptr, nullptr, nullptr},  // 2 CUR
    {nullptr, nullptr, nullptr, nullptr},  // 3 (no format)
    {JpegNameCheck, JpegHeaderCheck, JpegLoad, JpegSave},  // 4 JPEG
    {PngNameCheck, PngHeaderCheck, PngLoad, PngSave},  // 5 PNG
    {nullptr, nullptr, nullptr, nullptr},  // 6 PSD
    {nullptr, nullptr, nullptr, nullptr},  // 7 TGA
    {GifNameCheck, GifHeaderCheck, GifLoad, GifSave},  // 8 GIF
    {nullptr, nullptr, nullptr, nullptr},  // 9 PICT
};

}  // namespace tib
