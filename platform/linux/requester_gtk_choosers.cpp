// The requester thread's file, path, font and colour dialogs.
#include <cstdio>
#include <cstring>

#include "base/path_strings.h"
#include "platform/linux/memory.h"
#include "platform/linux/requester.h"
#include "platform/linux/requester_gtk.h"
#include "platform/linux/requester_parts.h"

namespace {

// Builds the file, folder, font and colour dialogs from GTK's ready-made ones and turns each
// answer into fields of gRequest. Each worker creates its dialog, presets it from the request,
// waits in RunDialog, reads the choice while the widgets still exist and then destroys the dialog.
// Strings that GTK hands out are freed here with g_free, after their contents have been copied or
// parsed. A dialog that cannot be created gives -1, and a cancelled or closed one gives 0.
GtkFileChooser *AsChooser(GtkWidget *widget) {
    return GtkCast<GtkFileChooser>(widget, gGtk.gtk_file_chooser_get_type);
}

// Called once per part of the pattern string, with the filter as its data. A part that
// MakeFilterPattern turns down adds nothing to the filter.
void AddFilterPattern(const char *part, size_t length, int32_t, int32_t, void *filter) {
    char pattern[1024];
    if (MakeFilterPattern(part, length, pattern, sizeof pattern))
        gGtk.gtk_file_filter_add_pattern(static_cast<GtkFileFilter *>(filter), pattern);
}

// "All" (every file) and "Filter" (the pattern's extensions), the second
// current.
void AddFilters(GtkFileChooser *chooser, const char *pattern) {
    GtkFileFilter *all = gGtk.gtk_file_filter_new();
    {
        vlGtkText name(RequesterText(517, "All"));
        gGtk.gtk_file_filter_set_name(all, name.get());
    }
    gGtk.gtk_file_filter_add_pattern(all, "*");
    gGtk.gtk_file_filter_add_pattern(all, "*.*");
    GtkFileFilter *chosen = gGtk.gtk_file_filter_new();
    {
        vlGtkText name(RequesterText(518, "Filter"));
        gGtk.gtk_file_filter_set_name(chosen, name.get());
    }
    SplitPipeParts(pattern, AddFilterPattern, chosen);
    // The chooser takes ownership of both filters, so they are not released here. The filter made
    // current below is one that has been added.
    gGtk.gtk_file_chooser_add_filter(chooser, all);
    gGtk.gtk_file_chooser_add_filter(chooser, chosen);
    gGtk.gtk_file_chooser_set_filter(chooser, chosen);
}

// The chosen names as the file system has them.
int32_t TakeChosenFiles(GtkFileChooser *chooser) {
    // A single choice goes through the same result builder as a multiple one, as an array of one
    // name. The count is set only when the builder reports 1, so it never describes outputs that
    // were not made.
    if (!gRequest.multiSelect) {
        char *name = gGtk.gtk_file_chooser_get_filename(chooser);
        const char *names[1] = {name};
        int32_t result = name ? BuildFileResult(names, 1, &gRequest.outDir, &gRequest.outFiles) : -1;
        gRequest.outCount = result == 1 ? 1 : 0;
        gGlib.g_free(name);
        return result;
    }
    GSList *list = gGtk.gtk_file_chooser_get_filenames(chooser);
    int32_t count = 0;
    for (GSList *l = list; l; l = l->next) count++;
    // The array only borrows the strings of the list. An empty list allocates nothing and ends as
    // -1.
    const char **names = count ? static_cast<const char **>(AllocMemory(count * static_cast<int32_t>(sizeof(char *)), 1))
                               : nullptr;
    int32_t result = -1;
    if (names) {
        int32_t i = 0;
        for (GSList *l = list; l; l = l->next) names[i++] = static_cast<const char *>(l->data);
        result = BuildFileResult(names, count, &gRequest.outDir, &gRequest.outFiles);
        FreeMemory(names);
    }
    gRequest.outCount = result == 1 ? count : 0;
    // g_slist_free releases only the nodes, so each string is freed first, while the nodes can
    // still be walked, and only after BuildFileResult has read it.
    for (GSList *l = list; l; l = l->next) gGlib.g_free(l->data);
    gGlib.g_slist_free(list);
    return result;
}

}  // namespace

bool FontResultFromName(const char *name, vlFontRequestResult *result) {
    if (!name || !gPango.complete) return false;
    PangoFontDescription *description = gPango.pango_font_description_from_string(name);
    if (!description) return false;
    // The family string belongs to the description and may be used unconverted, so the description
    // is freed only after the result is filled. The size is taken from the name itself, not from
    // the description.
    vlPlayerText family(gPango.pango_font_description_get_family(description));
    FillFontResult(result, family.get(), FontSizeFromName(name), gPango.pango_font_description_get_weight(description),
                   gPango.pango_font_description_get_style(description));
    gPango.pango_font_description_free(description);
    return true;
}

int32_t RunFileDialog() {
    vlGtkText title(gRequest.title);
    GtkFileChooserAction action = gRequest.saveMode ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN;
    // The variable arguments are pairs of button and response, ended by a null that is cast so it
    // is passed at pointer width.
    GtkWidget *widget = gGtk.gtk_file_chooser_dialog_new(
        title.get(), nullptr, action, "gtk-cancel", GTK_RESPONSE_CANCEL, gRequest.saveMode ? "gtk-save" : "gtk-open",
        GTK_RESPONSE_ACCEPT, static_cast<char *>(nullptr));
    if (!widget) return -1;
    GtkFileChooser *chooser = AsChooser(widget);
    if (gRequest.multiSelect) gGtk.gtk_file_chooser_set_select_multiple(chooser, TRUE);
    // The chooser itself asks before an existing file is replaced, so an accept response comes
    // after that question.
    if (gRequest.saveMode) gGtk.gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (gRequest.pattern) AddFilters(chooser, gRequest.pattern);
    // The starting name is a file-system name: passed as given.
    char initial[1024] = "";
    if (gRequest.initialDir) snprintf(initial, sizeof initial, "%s", gRequest.initialDir);
    // When directory and file do not fit together, the name is emptied, so the dialog opens
    // without a preset rather than with a partial path.
    if (gRequest.initialFile && gRequest.initialFile[0] && !AppendPathPart(initial, gRequest.initialFile, sizeof initial))
        initial[0] = '\0';
    if (initial[0]) gGtk.gtk_file_chooser_set_filename(chooser, initial);
    // Cleared before the dialog runs, so a cancelled request hands back null and zero rather than
    // the outputs of an earlier one.
    gRequest.outDir = gRequest.outFiles = nullptr;
    gRequest.outCount = 0;
    int32_t response = RunDialog(REQUEST_FILE, widget);
    int32_t result = response == GTK_RESPONSE_ACCEPT ? TakeChosenFiles(chooser) : 0;
    gGtk.gtk_widget_destroy(widget);
    return result;
}

int32_t RunPathDialog() {
    vlGtkText title(gRequest.title);
    GtkFileChooserAction action =
        gRequest.saveMode ? GTK_FILE_CHOOSER_ACTION_CREATE_FOLDER : GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    GtkWidget *widget = gGtk.gtk_file_chooser_dialog_new(title.get(), nullptr, action, "gtk-cancel",
                                                         GTK_RESPONSE_CANCEL, "gtk-open", GTK_RESPONSE_ACCEPT,
                                                         static_cast<char *>(nullptr));
    if (!widget) return -1;
    GtkFileChooser *chooser = AsChooser(widget);
    if (gRequest.initialDir && gRequest.initialDir[0])
        gGtk.gtk_file_chooser_set_current_folder(chooser, gRequest.initialDir);
    gRequest.outDir = nullptr;
    int32_t response = RunDialog(REQUEST_PATH, widget);
    int32_t result = 0;
    if (response == GTK_RESPONSE_ACCEPT) {
        char *name = gGtk.gtk_file_chooser_get_filename(chooser);
        // Once accepted, the result stays -1 until the copy exists: a selection without a
        // file-system name or a failed allocation is an error, not a cancel.
        result = -1;
        if (name) {
            size_t n = strlen(name);
            // The bound keeps n + 1 within the int32_t that AllocMemory takes. The path is copied
            // out of GLib's memory, so outDir stays valid after g_free; the n + 1 bytes copied
            // include the terminator.
            gRequest.outDir = n < 0x7FFFFFF0 ? static_cast<char *>(AllocMemory(static_cast<int32_t>(n + 1), 0)) : nullptr;
            if (gRequest.outDir) {
                memcpy(gRequest.outDir, name, n + 1);
                result = 1;
            }
        }
        gGlib.g_free(name);
    }
    gGtk.gtk_widget_destroy(widget);
    return result;
}

int32_t RunFontDialog() {
    vlGtkText title(gRequest.title);
    GtkWidget *widget = gGtk.gtk_font_selection_dialog_new(title.get());
    if (!widget) return -1;
    GtkFontSelectionDialog *dialog =
        GtkCast<GtkFontSelectionDialog>(widget, gGtk.gtk_font_selection_dialog_get_type);
    if (gRequest.fontName && gRequest.fontName[0]) {
        char initial[300];
        // "DejaVu Sans" and 12 give "DejaVu Sans 12", the form GTK parses. The family is cut at
        // 255 bytes, so with a space, up to 11 characters of number and the terminator it needs at
        // most 268 of the 300.
        snprintf(initial, sizeof initial, "%.255s %d", gRequest.fontName, gRequest.fontSize);
        vlGtkText name(initial);
        gGtk.gtk_font_selection_dialog_set_font_name(dialog, name.get());
    }
    int32_t response = RunDialog(REQUEST_FONT, widget);
    int32_t result = 0;
    // Apply counts as a choice too. With no place for the result, or a name that cannot be read,
    // the answer is 0, the same as a cancel.
    if ((response == GTK_RESPONSE_OK || response == GTK_RESPONSE_APPLY) && gRequest.fontResult) {
        char *name = gGtk.gtk_font_selection_dialog_get_font_name(dialog);
        result = FontResultFromName(name, gRequest.fontResult) ? 1 : 0;
        gGlib.g_free(name);
    }
    gGtk.gtk_widget_destroy(widget);
    return result;
}

int32_t RunColorDialog() {
    vlGtkText title(gRequest.title);
    GtkWidget *widget = gGtk.gtk_color_selection_dialog_new(title.get());
    if (!widget) return -1;
    GtkColorSelectionDialog *dialog =
        GtkCast<GtkColorSelectionDialog>(widget, gGtk.gtk_color_selection_dialog_get_type);
    // Falls back on the public structure field where the library has no accessor for the colour
    // selection.
    GtkWidget *selectionWidget = gGtk.gtk_color_selection_dialog_get_color_selection
                                     ? gGtk.gtk_color_selection_dialog_get_color_selection(dialog)
                                     : dialog->colorsel;
    GtkColorSelection *selection = GtkCast<GtkColorSelection>(selectionWidget, gGtk.gtk_color_selection_get_type);
    // -1 means that no starting colour was given, and the dialog keeps its own.
    if (gRequest.colorIn != -1) {
        GdkColor colour{};
        // GDK channels have 16 bits, so each 8-bit channel moves to the high byte: 0xFF8040
        // becomes red 0xFF00, green 0x8000 and blue 0x4000.
        colour.red = static_cast<guint16>(((gRequest.colorIn >> 16) & 0xFF) << 8);
        colour.green = static_cast<guint16>(((gRequest.colorIn >> 8) & 0xFF) << 8);
        colour.blue = static_cast<guint16>((gRequest.colorIn & 0xFF) << 8);
        gGtk.gtk_color_selection_set_current_color(selection, &colour);
    }
    int32_t response = RunDialog(REQUEST_COLOR, widget);
    int32_t result = 0;
    if (response == GTK_RESPONSE_OK) {
        GdkColor colour{};
        gGtk.gtk_color_selection_get_current_color(selection, &colour);
        // Keeps the high byte of each channel and packs them as 0xRRGGBB again: 0xFF00, 0x8000 and
        // 0x4000 give 0xFF8040. colorOut is written only after OK.
        gRequest.colorOut = (colour.red >> 8) << 16 | (colour.green >> 8) << 8 | (colour.blue >> 8);
        result = 1;
    }
    gGtk.gtk_widget_destroy(widget);
    return result;
}
