// The text work of the GTK requesters, apart from GTK: the '|' lists of
// button labels and file patterns, the bounded copy of a string answer,
// the font description's mapping and the file chooser's results. Pure
// functions of their arguments; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/linux/requester.h"

// Calls `visit` for each '|'-separated part of `text` (an empty text is one
// empty part) with its start, length, index and whether it is the last.
// Returns the number of parts.
typedef void (*vlPipePartVisitor)(const char *part, size_t length, int32_t index, int32_t last, void *data);
int32_t SplitPipeParts(const char *text, vlPipePartVisitor visit, void *data);

// The response of the button label at `index` of `count` labels: index + 1,
// except that the last label gives 0.
int32_t LabelResponse(int32_t index, int32_t count);

// The file pattern "*.ext" of one part of a pattern list (a leading "." of
// the part is dropped), NUL-terminated in `out`; false for an empty part
// or one that does not fit in `size` bytes.
bool MakeFilterPattern(const char *part, size_t length, char *out, size_t size);

// The most bytes a string requester copies into the caller's buffer:
// maxLength, 1024 when it is 0 or less, and never above 1024.
int32_t StringRequesterLimit(int32_t maxLength);
// Copies `text` into `buffer` (StringRequesterLimit(maxLength) + 1 bytes),
// cut to the limit; UTF-8 text (`utf8`) is cut before a character that
// would not fit whole. Returns the bytes copied.
size_t CopyRequesterText(char *buffer, int32_t maxLength, const char *text, bool utf8);

// Pango's weights and styles in the font result's terms: 100, 200, 300,
// 380, 500, 600, 700, 800, 900, 1000 give 0, 40, 50, 75, 100, 180, 200,
// 205, 210, 215, any other 80; normal, oblique, italic give 0, 110, 100.
int32_t MapFontWeight(int32_t pangoWeight);
int32_t MapFontSlant(int32_t pangoStyle);
// The decimal number after the last blank of a font name; 0 when there is
// no blank or no digit after it.
int32_t FontSizeFromName(const char *name);
// Fills the result: the family copied bounded into the 256-byte name, the
// size, the mapped weight and slant, the bold and italic flags.
void FillFontResult(vlFontRequestResult *result, const char *family, int32_t size, int32_t pangoWeight,
                    int32_t pangoStyle);

// The file chooser's result from its chosen names (the file system's own
// bytes): the directory of the first name, and every name's file part one
// after the other, each 0-terminated (an empty name ends them). Both from
// AllocMemory. 1, or -1 when there is no name or no memory (nothing kept).
int32_t BuildFileResult(const char *const *names, int32_t count, char **outDir, char **outFiles);
