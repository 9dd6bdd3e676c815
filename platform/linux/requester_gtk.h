// What the GTK dialogs of the requester thread share: the type casts
// through the bound get_type functions, the text conversions, the common
// dialog layout and the run of a dialog. Requester thread only.
#pragma once

#include "platform/linux/optional_libs_gtk.h"
#include "platform/linux/requester.h"

// A checked GTK cast (what GTK_DIALOG() and the like do) through the bound
// functions.
template <typename T>
T *GtkCast(void *object, GType (*type)()) {
    return reinterpret_cast<T *>(gGobject.g_type_check_instance_cast(static_cast<GTypeInstance *>(object), type()));
}

// Player text (ISO-8859-1) for GTK (UTF-8); the text unconverted when the
// conversion fails.
class vlGtkText {
public:
    explicit vlGtkText(const char *latin1);
    ~vlGtkText();
    vlGtkText(const vlGtkText &) = delete;
    vlGtkText &operator=(const vlGtkText &) = delete;
    const char *get() const { return converted_ ? converted_ : text_; }

private:
    const char *text_;
    char *converted_;
};

// GTK text (UTF-8) for the player (ISO-8859-1); `utf8()` tells that the
// conversion failed and the text is still UTF-8.
class vlPlayerText {
public:
    explicit vlPlayerText(const char *utf8);
    ~vlPlayerText();
    vlPlayerText(const vlPlayerText &) = delete;
    vlPlayerText &operator=(const vlPlayerText &) = delete;
    const char *get() const { return converted_ ? converted_ : text_; }
    bool utf8() const { return !converted_; }

private:
    const char *text_;
    char *converted_;
};

// The common layout of the message, string and list dialogs: title, the
// text in a label, the icon (a stock name, or NULL) beside a box that the
// caller adds the dialog's own widget to (*box).
GtkWidget *NewCommonDialog(const char *title, const char *text, const char *iconStock, GtkWidget **box);

// Shows the dialog (transient for gRequesterParent) and runs it; the
// response. The caller reads what it needs and destroys the dialog.
int32_t RunDialog(int32_t type, GtkWidget *dialog);

// A dialog worker's result from a response: the response itself for
// message boxes; otherwise 1 for `ok`, and 0 for anything else.
inline int32_t IsOk(int32_t response, int32_t ok) { return response == ok ? 1 : 0; }

// The catalog's text of an id, else the built-in English one.
const char *RequesterText(int32_t id, const char *builtin);

// The font result of a font name ("DejaVu Sans Bold Italic 12") as Pango
// reads it; false without Pango or for no name.
bool FontResultFromName(const char *name, vlFontRequestResult *result);

// The dialogs of the file, path, font and colour requests; each stores its
// outputs into gRequest and returns the result (1, 0 or -1).
int32_t RunFileDialog();
int32_t RunPathDialog();
int32_t RunFontDialog();
int32_t RunColorDialog();
