// The format table: one row per TibFormat number. Row 3 stays empty.
#include "tib/library.h"

namespace tib {

const TibFormatHandler kFormatHandlers[kFormatCount] = {
    {nullptr, nullptr, nullptr, nullptr},  // 0 BMP
    {nullptr, nullptr, nullptr, nullptr},  // 1 ICO
    {nullptr, nullptr, nullptr, nullptr},  // 2 CUR
    {nullptr, nullptr, nullptr, nullptr},  // 3 (no format)
    {nullptr, nullptr, nullptr, nullptr},  // 4 JPEG
    {nullptr, nullptr, nullptr, nullptr},  // 5 PNG
    {nullptr, nullptr, nullptr, nullptr},  // 6 PSD
    {nullptr, nullptr, nullptr, nullptr},  // 7 TGA
    {nullptr, nullptr, nullptr, nullptr},  // 8 GIF
    {nullptr, nullptr, nullptr, nullptr},  // 9 PICT
};

}  // namespace tib
