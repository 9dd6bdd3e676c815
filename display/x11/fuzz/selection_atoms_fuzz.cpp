// What a clipboard owner or a drag source hands over, from the input: an
// atom list of any type, format and length (TARGETS, "XdndTypeList") and the
// chunks of an incremental transfer against a small limit. Searches stay
// inside the items given; received data stays terminated, within the limit
// and equal to the chunks taken.
#include <X11/Xatom.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/error_codes.h"
#include "display/x11/selection_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    // The list: its type and format from the first two bytes, then longs of
    // one byte each up to the first 0xFF.
    const Atom type = data[0] & 1 ? XA_ATOM : data[0];
    const int format = data[1] & 1 ? 32 : data[1];
    size_t at = 2;
    std::vector<long> atoms;
    while (at < size && data[at] != 0xFF) atoms.push_back(data[at++]);
    at++;
    // A copy exactly as long as the items, so that a read past them shows.
    long *items = atoms.empty() ? nullptr : static_cast<long *>(malloc(atoms.size() * sizeof(long)));
    if (items) memcpy(items, atoms.data(), atoms.size() * sizeof(long));
    const auto *bytes = reinterpret_cast<const unsigned char *>(items);
    const Atom preferred[] = {7, 3, 200};
    const Atom chosen = ChooseClipboardTarget(type, format, atoms.size(), bytes, XA_ATOM, preferred, 3);
    if (chosen != None && !AtomListHas(type, format, atoms.size(), bytes, XA_ATOM, chosen)) abort();
    free(items);

    // The chunks: a length byte, then that many bytes, against 4 KB.
    vlIncomingData in{nullptr, 0, 0};
    std::string taken;
    const size_t limit = 4096;
    while (at < size) {
        const size_t n = (size_t(data[at]) * 37) % 2000;
        at++;
        const size_t available = size - at < n ? size - at : n;
        const int32_t e = AppendIncoming(&in, data + at, available, limit);
        if (e == 0) taken.append(reinterpret_cast<const char *>(data + at), available);
        else if (e != ERR_CLIPREAD || taken.size() + available <= limit) abort();
        at += available;
        if (in.length != taken.size() || in.length > limit) abort();
        if (in.bytes && (in.bytes[in.length] != 0 || memcmp(in.bytes, taken.data(), taken.size()) != 0)) abort();
    }
    FreeIncoming(&in);
    return 0;
}
