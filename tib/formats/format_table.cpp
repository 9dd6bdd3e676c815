// The format table: one row per TibFormat number. Row 3 stays empty.
#include "tib/formats/formats.h"
#include "tib/library.h"

namespace tib {

const TibFormatHandler kFormatHandlers[kFormatCount] = {
    {BmpNameCheck, BmpHeaderCheck, BmpLoad, BmpSave},  // 0 BMP
    {IcoNameCheck, IcoHeaderCheck, IcoLoad, IcoSave},  // 1 ICO
    {CurNameCheck, CurHeaderCheck, CurLoad, CurSave},  // 2 CUR
    {nullptr, nullptr, nullptr, nullptr},  // 3 (no format)
    {JpegNameCheck, JpegHeaderCheck, JpegLoad, JpegSave},  // 4 JPEG
    {PngNameCheck, PngHeaderCheck, PngLoad, PngSave},  // 5 PNG
    {PsdNameCheck, PsdHeaderCheck, PsdLoad, PsdSave},  // 6 PSD
    {TgaNameCheck, TgaHeaderCheck, TgaLoad, TgaSave},  // 7 TGA
    {GifNameCheck, GifHeaderCheck, GifLoad, GifSave},  // 8 GIF
    {PictNameCheck, PictHeaderCheck, PictLoad, PictSave},  // 9 PICT
};

}  // namespace tib
