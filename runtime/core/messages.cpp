/*
 * Turns error codes and text ids into messages, using tables filled at compile time from two .def
 * lists. FindErrorInfo goes from a code to its row through an index built on first use.
 * CatalogText fetches the built-in text first, then lets a loaded gMessageCatalog replace it, with
 * the built-in text as the pattern to match.
 */
#include "runtime/core/messages.h"

#include "base/error_codes.h"
#include "platform/linux/catalog.h"

vlCatalog *gMessageCatalog = nullptr;

const vlErrorInfo gErrorTable[] = {
#define VL_ERROR(name, number, catalogId, text) {#name, number, catalogId, text},
#include "base/error_codes.def"
#undef VL_ERROR
};
const int32_t gErrorTableSize = int32_t(sizeof(gErrorTable) / sizeof(gErrorTable[0]));

namespace {

struct vlMessageRow {
    int32_t id;
    const char *text;
};

const vlMessageRow kMessageRows[] = {
#define VL_MESSAGE(name, id, text) {id, text},
#include "runtime/core/messages.def"
#undef VL_MESSAGE
};

// Code -> row index, built once from the table (codes 1000..1511).
struct vlErrorIndex {
    int16_t row[512];
    vlErrorIndex() {
        for (int16_t &r : row) r = -1;
        for (int32_t i = 0; i < gErrorTableSize; i++) {
            // The slot is the code's distance from the base, so code 1003 lands in slot 3; slots
            // without a row keep -1.
            int32_t slot = gErrorTable[i].code - VL_ERROR_BASE;
            if (slot >= 0 && slot < 512) row[slot] = int16_t(i);
        }
    }
};

const vlErrorIndex &ErrorIndex() {
    static const vlErrorIndex index;
    return index;
}

}  // namespace

const vlErrorInfo *FindErrorInfo(int32_t code) {
    // This check also keeps the subscript below inside the index.
    if (code < VL_ERROR_BASE || code >= VL_FIRST_USER_ERROR) return nullptr;
    int16_t row = ErrorIndex().row[code - VL_ERROR_BASE];
    return row < 0 ? nullptr : &gErrorTable[row];
}

const char *BuiltinText(int32_t id) {
    // Rows without a text carry catalog id -1, so a negative id must not reach the search.
    if (id < 0) return nullptr;
    for (const vlMessageRow &row : kMessageRows)
        if (row.id == id) return row.text;
    for (int32_t i = 0; i < gErrorTableSize; i++)
        if (gErrorTable[i].catalogId == id) return gErrorTable[i].text;
    return nullptr;
}

const char *CatalogText(int32_t id) {
    if (id < 0) return nullptr;
    const char *builtin = BuiltinText(id);
    if (!gMessageCatalog) return builtin;
    // A catalog text must carry the same placeholders as the built-in one.
    if (builtin) return LookupCatalogFormat(gMessageCatalog, id, builtin);
    return LookupCatalogString(gMessageCatalog, id, nullptr);
}
