// Built-in English texts and the catalog that may replace them.
//
// Every text has a catalog id. CatalogText answers the loaded catalog's text
// for an id when it has one (with the same placeholders as the built-in
// text), else the built-in English text. Main thread only, except
// BuiltinText and the error tables, which are read-only.
#pragma once

#include <cstdint>

struct vlCatalog;

enum vlMessageId : int32_t {
#define VL_MESSAGE(name, id, text) name = id,
#include "runtime/core/messages.def"
#undef VL_MESSAGE
};

// The catalog loaded at start-up ("Vallorium.catalog"); NULL: built-in texts.
extern vlCatalog *gMessageCatalog;

// The built-in English text with this catalog id, NULL when there is none.
const char *BuiltinText(int32_t id);
// The catalog's text for the id, else the built-in text, else NULL.
const char *CatalogText(int32_t id);

// One row of the error table.
struct vlErrorInfo {
    const char *name;   // "ERR_MEM"
    int32_t code;       // 1000
    int32_t catalogId;  // -1: the message is the error-argument string
    const char *text;   // built-in English text, NULL with catalog id -1
};

// Every built-in error, in code order.
extern const vlErrorInfo gErrorTable[];
extern const int32_t gErrorTableSize;

// The row of a built-in code (1000..1511), NULL for unused and other codes.
const vlErrorInfo *FindErrorInfo(int32_t code);
