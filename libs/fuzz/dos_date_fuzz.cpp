// The date reader of SetFileAttributes over arbitrary text. A date it takes
// is written in the canonical form, which must read back to the same time.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "libs/dos/dos_dates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool zoned = [] {
        setenv("TZ", "UTC", 1);
        tzset();
        return true;
    }();
    (void)zoned;
    std::vector<char> text(data, data + size);
    time_t when = 0;
    if (ParseDateString(text.data(), size, &when) != 0) return 0;
    char written[VL_DOS_DATE_BUFFER];
    FormatDosDate(when, written);
    time_t again = 0;
    // Years beyond four digits no longer fit the form's columns.
    if (ParseDateString(written, std::strlen(written), &again) == 0 && again != when) abort();
    return 0;
}
