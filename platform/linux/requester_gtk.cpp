// The requester thread and its message, string and list dialogs.
#include "platform/linux/requester_gtk.h"

#include <X11/Xutil.h>

#include <cstring>
#include <ctime>
#include <initializer_list>

#include "platform/linux/memory.h"
#include "platform/linux/requester.h"
#include "platform/linux/requester_parts.h"
#include "platform/linux/requester_thread.h"
#include "platform/linux/thread.h"
#include "platform/linux/trace.h"

// Runs a second thread that shows one GTK dialog at a time for the rest of the program and hands
// back the answer. The shared gRequest carries both directions: its type field wakes the polling
// thread, Serve picks the dialog worker, and the worker reads its inputs from gRequest and leaves
// its outputs there before the type returns to idle. The message, string and list workers build on
// NewCommonDialog, add their own widget or buttons, and block in RunDialog until a response
// arrives. The start function must fill the display name and reset the flags before the thread
// exists, since the thread reads them at once.
pthread_t gRequesterThread = 0;
std::atomic<int32_t> gRequesterStop{0};
void (*gRequesterDialogHook)(int32_t type, void *dialog) = nullptr;

namespace {

// The thread's own connection, for the transient hints: the main
// connection belongs to the main thread, which may be pumping it.
std::atomic<Display *> gRequesterDisplay{nullptr};
// Set by the exit handler on the requester's own connection and tested before that connection is
// used; a new start clears it.
std::atomic<int32_t> gRequesterConnectionLost{0};
// Filled before the thread starts, so the thread can read it without a lock. An empty name makes
// XOpenDisplay fall back on the DISPLAY variable.
char gRequesterDisplayName[256];
GMainLoop *gRequesterLoop = nullptr;

// A signal can cut nanosleep short. It then writes the time left back into t, so the loop sleeps
// just the remainder.
void Sleep20ms() {
    timespec t{0, 20 * 1000 * 1000};
    while (nanosleep(&t, &t) != 0) {
    }
}

// A lost connection only ends the transient hints.
void OnRequesterConnectionLost(Display *, void *) {
    gRequesterConnectionLost.store(1);
    TracePrintf("x11", "requester connection lost");
}

// "map-event": the dialog's X window now exists; it is made transient for
// the player's window through the thread's own connection (the window
// identifiers are the same on every connection to the display).
gboolean OnDialogMapped(GtkWidget *widget, GdkEvent *, gpointer) {
    Display *display = gRequesterDisplay.load();
    // Any missing piece just skips the hint; the dialog still works without it. FALSE lets GTK go
    // on with its own handling of the event.
    if (!display || gRequesterConnectionLost.load() || !gRequesterParent || !widget->window) return FALSE;
    Window xid = gGtk.gdk_x11_drawable_get_xid(GtkCast<GdkDrawable>(widget->window, gGtk.gdk_drawable_get_type));
    XSetTransientForHint(display, xid, gRequesterParent);
    // Xlib buffers requests, so without the flush the hint could stay in this connection's output
    // buffer while the dialog is already on screen.
    XFlush(display);
    return FALSE;
}

// The callback does nothing; the count is the splitter's return value. The message box needs it
// before it adds the first button, because LabelResponse takes the total as well as the index.
int32_t CountParts(const char *text) {
    return SplitPipeParts(text, [](const char *, size_t, int32_t, int32_t, void *) {}, nullptr);
}

// --- message box -------------------------------------------------------

struct vlButtonList {
    GtkDialog *dialog;
    int32_t count;
};

// The part is a slice of the whole button string, so it is copied to get a terminated label. The
// index comes from the splitter, so skipping an empty part does not renumber the labels after it.
void AddLabelButton(const char *part, size_t length, int32_t index, int32_t, void *data) {
    vlButtonList *list = static_cast<vlButtonList *>(data);
    if (length == 0) return;
    char *label = static_cast<char *>(AllocMemory(static_cast<int32_t>(length + 1), 1));
    if (!label) return;
    // The copy brings no terminator; the extra byte of the allocation has to be zero already.
    memcpy(label, part, length);
    vlGtkText text(label);
    gGtk.gtk_dialog_add_button(list->dialog, text.get(), LabelResponse(index, list->count));
    FreeMemory(label);
}

int32_t RunMessageBox() {
    static const char *const kIcons[] = {nullptr, "gtk-dialog-info", "gtk-dialog-error", "gtk-dialog-warning",
                                         "gtk-dialog-question"};
    // Only 1 to 4 select a stock icon: 3 gives the warning icon, while 0, 7 or -1 become 0, whose
    // null entry means no icon.
    int32_t icon = gRequest.icon >= 1 && gRequest.icon <= 4 ? gRequest.icon : 0;
    GtkWidget *box = nullptr;
    GtkWidget *widget = NewCommonDialog(gRequest.title, gRequest.text, kIcons[icon], &box);
    if (!widget) return 0;
    GtkDialog *dialog = GtkCast<GtkDialog>(widget, gGtk.gtk_dialog_get_type);
    if (gRequest.kind == MSGBOX_KIND_BUTTONS && gRequest.buttons) {
        vlButtonList list{dialog, CountParts(gRequest.buttons)};
        SplitPipeParts(gRequest.buttons, AddLabelButton, &list);
    } else {
        // Without labels the single OK button answers 0, the same result as closing the window.
        gGtk.gtk_dialog_add_button(dialog, "gtk-ok", 0);
    }
    int32_t response = RunDialog(REQUEST_MESSAGEBOX, widget);
    gGtk.gtk_widget_destroy(widget);
    // Closing the window makes GTK return a negative response, which is reported as 0.
    return response > 0 ? response : 0;
}

// --- string ------------------------------------------------------------

// "insert_text" of a digits-only entry: inserts the digits, "-" and "." of
// the text itself (with this handler blocked) and stops the insertion of
// the rest.
void KeepNumberCharacters(GtkEditable *editable, gchar *text, gint length, gpointer position, gpointer data) {
    // A negative length means that the text is zero-terminated. Of "1a-2x" with length 5 the
    // characters "1-2" are kept, so k is 3.
    size_t n = length < 0 ? strlen(text) : static_cast<size_t>(length);
    char *kept = static_cast<char *>(AllocMemory(static_cast<int32_t>(n + 1), 1));
    if (kept) {
        size_t k = 0;
        for (size_t i = 0; i < n; i++)
            if ((text[i] >= '0' && text[i] <= '9') || text[i] == '-' || text[i] == '.') kept[k++] = text[i];
        // Function and data must both equal those given when the signal was connected (the data is
        // null there), or nothing is blocked and the insertion below would call this handler again
        // without end.
        GSignalMatchType match = static_cast<GSignalMatchType>(G_SIGNAL_MATCH_FUNC | G_SIGNAL_MATCH_DATA);
        void *handler = reinterpret_cast<void *>(KeepNumberCharacters);
        gGobject.g_signal_handlers_block_matched(editable, match, 0, 0, nullptr, handler, data);
        // The nested insertion advances *position past the kept characters, which puts the caret
        // behind them.
        if (k > 0) gGtk.gtk_editable_insert_text(editable, kept, static_cast<gint>(k), static_cast<gint *>(position));
        gGobject.g_signal_handlers_unblock_matched(editable, match, 0, 0, nullptr, handler, data);
        FreeMemory(kept);
    }
    // Stops the default handler from inserting the unfiltered text. This also runs when the
    // allocation failed, so in that case nothing is inserted.
    gGobject.g_signal_stop_emission_by_name(editable, "insert_text");
}

// Returns -1 when no dialog could be made, 1 when OK was chosen and a buffer took the text, and 0
// otherwise; on 0 the buffer is left untouched.
int32_t RunStringDialog() {
    GtkWidget *box = nullptr;
    GtkWidget *widget = NewCommonDialog(gRequest.title, gRequest.text, nullptr, &box);
    if (!widget) return -1;
    GtkDialog *dialog = GtkCast<GtkDialog>(widget, gGtk.gtk_dialog_get_type);
    GtkWidget *entryWidget = gGtk.gtk_entry_new();
    GtkEntry *entry = GtkCast<GtkEntry>(entryWidget, gGtk.gtk_entry_get_type);
    {
        vlGtkText text(gRequest.defaultText ? gRequest.defaultText : "");
        gGtk.gtk_entry_set_text(entry, text.get());
    }
    // GTK counts this limit in characters, and 0 means no limit there, so values of 0 or less
    // leave the entry unlimited.
    if (gRequest.maxLength > 0) gGtk.gtk_entry_set_max_length(entry, gRequest.maxLength);
    if (gRequest.hidden) gGtk.gtk_entry_set_visibility(entry, FALSE);
    // Connected after the default text is set, so that text is not filtered; only later
    // insertions, typed or pasted, go through the handler.
    if (gRequest.kind == 3)
        gGobject.g_signal_connect_data(entryWidget, "insert_text", G_CALLBACK(KeepNumberCharacters), nullptr, nullptr,
                                       static_cast<GConnectFlags>(0));
    gGtk.gtk_box_pack_start(GtkCast<GtkBox>(box, gGtk.gtk_box_get_type), entryWidget, TRUE, TRUE, 0);
    gGtk.gtk_dialog_add_button(dialog, "gtk-ok", 1);
    gGtk.gtk_dialog_add_button(dialog, "gtk-cancel", 0);
    gGtk.gtk_dialog_set_default_response(dialog, 1);
    int32_t result = 0;
    int32_t response = RunDialog(REQUEST_STRING, widget);
    if (response == 1 && gRequest.buffer) {
        // The entry owns the returned string, so it must be copied out before the dialog is
        // destroyed. The utf8() flag tells the copier which encoding it gets.
        vlPlayerText text(gGtk.gtk_entry_get_text(entry));
        CopyRequesterText(gRequest.buffer, gRequest.maxLength, text.get(), text.utf8());
        result = 1;
    }
    gGtk.gtk_widget_destroy(widget);
    return result;
}

// --- list --------------------------------------------------------------

// "row-activated" (Return or a double click on a row): the row is chosen,
// as with the OK button.
void ChooseActivatedRow(GtkTreeView *, GtkTreePath *, GtkTreeViewColumn *, gpointer dialog) {
    // The response ends the gtk_dialog_run that RunDialog is waiting in. Where the function is not
    // bound, activating a row does nothing and the OK button remains.
    if (gGtk.gtk_dialog_response) gGtk.gtk_dialog_response(static_cast<GtkDialog *>(dialog), 1);
}

// Shows the entries in a one-column view inside a scrolled window. The result tells whether OK was
// chosen, and gRequest.chosenIndex tells which row: OK with no row selected gives 1 with an index
// of -1.
int32_t RunListDialog() {
    GtkWidget *box = nullptr;
    GtkWidget *widget = NewCommonDialog(gRequest.title, gRequest.text, nullptr, &box);
    if (!widget) return -1;
    GtkDialog *dialog = GtkCast<GtkDialog>(widget, gGtk.gtk_dialog_get_type);
    GtkWidget *scrolled = gGtk.gtk_scrolled_window_new(nullptr, nullptr);
    gGtk.gtk_scrolled_window_set_policy(GtkCast<GtkScrolledWindow>(scrolled, gGtk.gtk_scrolled_window_get_type),
                                        GTK_POLICY_AUTOMATIC, GTK_POLICY_ALWAYS);
    GType columnType = G_TYPE_STRING;
    GtkListStore *store = gGtk.gtk_list_store_newv(1, &columnType);
    GtkWidget *viewWidget = gGtk.gtk_tree_view_new();
    GtkTreeView *view = GtkCast<GtkTreeView>(viewWidget, gGtk.gtk_tree_view_get_type);
    gGtk.gtk_widget_set_size_request(viewWidget, 250, 200);
    GtkCellRenderer *renderer = gGtk.gtk_cell_renderer_text_new();
    // The renderer reads column 0 as Pango markup, which is why the loop below has to escape each
    // entry. The cast on the last argument passes a full-width null pointer through the variable
    // arguments.
    GtkTreeViewColumn *column =
        gGtk.gtk_tree_view_column_new_with_attributes("unnamed", renderer, "markup", 0, static_cast<char *>(nullptr));
    gGtk.gtk_tree_view_append_column(view, column);
    gGtk.gtk_tree_view_set_model(view, GtkCast<GtkTreeModel>(store, gGtk.gtk_tree_model_get_type));
    gGobject.g_object_unref(store);  // the view holds it
    gGtk.gtk_tree_view_set_headers_visible(view, FALSE);
    gGobject.g_signal_connect_data(viewWidget, "row-activated", G_CALLBACK(ChooseActivatedRow), dialog, nullptr,
                                   static_cast<GConnectFlags>(0));
    // Entries are text, not markup: escaped, they show as written.
    int32_t index = 0;
    // The entries lie one after another, each with its terminator, and an empty one ends the list:
    // "A\0B\0\0" gives two rows. After the loop, index is the number of rows.
    for (const char *e = gRequest.entries; e && *e; e += strlen(e) + 1, index++) {
        vlGtkText text(e);
        char *escaped = gGlib.g_markup_escape_text(text.get(), -1);
        GtkTreeIter iter;
        gGtk.gtk_list_store_insert(store, &iter, index);
        // The store copies the string, so the escaped text can be freed right after. An entry that
        // could not be escaped still gets an empty row, which keeps row numbers equal to entry
        // numbers.
        gGtk.gtk_list_store_set(store, &iter, 0, escaped ? escaped : "", -1);
        gGlib.g_free(escaped);
    }
    gGtk.gtk_container_add(GtkCast<GtkContainer>(scrolled, gGtk.gtk_container_get_type), viewWidget);
    gGtk.gtk_box_pack_start(GtkCast<GtkBox>(box, gGtk.gtk_box_get_type), scrolled, TRUE, TRUE, 0);
    GtkTreeSelection *selection = gGtk.gtk_tree_view_get_selection(view);
    // With three rows, 0 to 2 preselect a row; -1 or 3 leaves none selected.
    if (gRequest.initialIndex < 0 || gRequest.initialIndex >= index) {
        gGtk.gtk_tree_selection_unselect_all(selection);
    } else {
        GtkTreePath *path = gGtk.gtk_tree_path_new_from_indices(gRequest.initialIndex, -1);
        gGtk.gtk_tree_selection_select_path(selection, path);
        gGtk.gtk_tree_view_scroll_to_cell(view, path, nullptr, FALSE, 0, 0);
        gGtk.gtk_tree_path_free(path);
    }
    gGtk.gtk_dialog_add_button(dialog, "gtk-ok", 1);
    gGtk.gtk_dialog_add_button(dialog, "gtk-cancel", 0);
    gGtk.gtk_dialog_set_default_response(dialog, 1);
    int32_t response = RunDialog(REQUEST_LIST, widget);
    // Set before the selection is looked at, so a cancelled dialog does not leave an old index
    // behind.
    gRequest.chosenIndex = -1;
    GtkTreeModel *model = nullptr;
    GtkTreeIter iter;
    if (response == 1 && gGtk.gtk_tree_selection_get_selected(selection, &model, &iter)) {
        GtkTreePath *path = gGtk.gtk_tree_model_get_path(model, &iter);
        gint *indices = path ? gGtk.gtk_tree_path_get_indices(path) : nullptr;
        // The list is flat, so the first index of the path is the zero-based row number. The array
        // belongs to the path and is read before the path is freed.
        if (indices) gRequest.chosenIndex = indices[0];
        if (path) gGtk.gtk_tree_path_free(path);
    }
    gGtk.gtk_widget_destroy(widget);
    return IsOk(response, 1);
}

// Each worker blocks until its dialog is closed. An unknown type gives -1, so the request still
// completes.
int32_t Serve(int32_t type) {
    switch (type) {
    case REQUEST_MESSAGEBOX: return RunMessageBox();
    case REQUEST_FILE: return RunFileDialog();
    case REQUEST_PATH: return RunPathDialog();
    case REQUEST_STRING: return RunStringDialog();
    case REQUEST_LIST: return RunListDialog();
    case REQUEST_FONT: return RunFontDialog();
    case REQUEST_COLOR: return RunColorDialog();
    default: return -1;
    }
}

void *RequesterThread(void *) {
    Display *display = XOpenDisplay(gRequesterDisplayName[0] ? gRequesterDisplayName : nullptr);
    // By default Xlib ends the process when a connection breaks; this handler takes the place of
    // that exit for the thread's own connection.
    if (display)
        XSetIOErrorExitHandler(display, OnRequesterConnectionLost, nullptr);
    else
        TracePrintf("x11", "requester thread: no connection of its own, no transient hints");
    gRequesterDisplay.store(display);
    if (!gRequesterLoop) gRequesterLoop = gGlib.g_main_loop_new(nullptr, FALSE);
    while (!gRequesterStop.load()) {
        // Does not block, so the stop flag and the request type are looked at again about every 20
        // ms. It also handles GTK events left over after a dialog is destroyed.
        gGlib.g_main_context_iteration(nullptr, FALSE);
        // The acquire makes the request's fields visible along with its type, provided they were
        // written before the type was stored with release order.
        int32_t type = gRequest.type.load(std::memory_order_acquire);
        if (type == REQUEST_IDLE) {
            Sleep20ms();
            continue;
        }
        gRequest.result = Serve(type);
        // The outputs are written: this store hands them back.
        gRequest.type.store(REQUEST_IDLE, std::memory_order_release);
    }
    // Cleared before the connection is closed, so IsRequesterConnection does not match a closed
    // display.
    gRequesterDisplay.store(nullptr);
    if (display) XCloseDisplay(display);
    return nullptr;
}

}  // namespace

// Only the pointer is kept, so the source must outlive this object when the conversion fails. The
// Latin-1 byte E9 becomes the two bytes C3 A9; null becomes an empty text.
vlGtkText::vlGtkText(const char *latin1) : text_(latin1 ? latin1 : ""), converted_(nullptr) {
    if (gGlib.complete) converted_ = gGlib.g_convert(text_, -1, "UTF-8", "ISO-8859-1", nullptr, nullptr, nullptr);
}
vlGtkText::~vlGtkText() {
    if (converted_) gGlib.g_free(converted_);
}

// A character outside ISO-8859-1, such as the euro sign, makes the conversion fail; get() then
// returns the caller's own UTF-8 string, which must still be alive.
vlPlayerText::vlPlayerText(const char *utf8) : text_(utf8 ? utf8 : ""), converted_(nullptr) {
    if (gGlib.complete) converted_ = gGlib.g_convert(text_, -1, "ISO-8859-1", "UTF-8", nullptr, nullptr, nullptr);
}
vlPlayerText::~vlPlayerText() {
    if (converted_) gGlib.g_free(converted_);
}

const char *RequesterText(int32_t id, const char *builtin) {
    const char *text = gRequesterHooks.CatalogText ? gRequesterHooks.CatalogText(id) : nullptr;
    return text ? text : builtin;
}

// Puts the icon on the left and a vertical box on the right whose first child is the label, so a
// widget the caller adds to *box lands below the text. *box is set only on success.
GtkWidget *NewCommonDialog(const char *title, const char *text, const char *iconStock, GtkWidget **box) {
    GtkWidget *widget = gGtk.gtk_dialog_new();
    if (!widget) return nullptr;
    GtkDialog *dialog = GtkCast<GtkDialog>(widget, gGtk.gtk_dialog_get_type);
    GtkWindow *window = GtkCast<GtkWindow>(widget, gGtk.gtk_window_get_type);
    {
        vlGtkText converted(title);
        gGtk.gtk_window_set_title(window, converted.get());
    }
    gGtk.gtk_window_set_modal(window, TRUE);
    gGtk.gtk_window_set_resizable(window, FALSE);
    GtkWidget *label = gGtk.gtk_label_new(nullptr);
    {
        vlGtkText converted(text);
        gGtk.gtk_label_set_text(GtkCast<GtkLabel>(label, gGtk.gtk_label_get_type), converted.get());
    }
    gGtk.gtk_label_set_line_wrap(GtkCast<GtkLabel>(label, gGtk.gtk_label_get_type), FALSE);
    gGtk.gtk_misc_set_alignment(GtkCast<GtkMisc>(label, gGtk.gtk_misc_get_type), 0, 0);
    GtkWidget *hbox = gGtk.gtk_hbox_new(FALSE, 12);
    GtkWidget *vbox = gGtk.gtk_vbox_new(FALSE, 12);
    GtkBox *h = GtkCast<GtkBox>(hbox, gGtk.gtk_box_get_type);
    GtkBox *v = GtkCast<GtkBox>(vbox, gGtk.gtk_box_get_type);
    gGtk.gtk_box_pack_start(v, label, FALSE, FALSE, 0);
    if (iconStock) {
        GtkWidget *icon = gGtk.gtk_image_new_from_stock(iconStock, GTK_ICON_SIZE_DIALOG);
        gGtk.gtk_misc_set_alignment(GtkCast<GtkMisc>(icon, gGtk.gtk_misc_get_type), 0.5f, 0);
        gGtk.gtk_box_pack_start(h, icon, FALSE, FALSE, 0);
    }
    gGtk.gtk_box_pack_start(h, vbox, TRUE, TRUE, 0);
    // Where the library lacks the accessor functions, the same widgets are read from the public
    // fields of the dialog structure.
    GtkWidget *content = gGtk.gtk_dialog_get_content_area ? gGtk.gtk_dialog_get_content_area(dialog) : dialog->vbox;
    GtkWidget *actions = gGtk.gtk_dialog_get_action_area ? gGtk.gtk_dialog_get_action_area(dialog)
                                                         : dialog->action_area;
    gGtk.gtk_box_pack_start(GtkCast<GtkBox>(content, gGtk.gtk_box_get_type), hbox, FALSE, FALSE, 0);
    for (GtkWidget *w : {widget, hbox, actions})
        gGtk.gtk_container_set_border_width(GtkCast<GtkContainer>(w, gGtk.gtk_container_get_type), 5);
    gGtk.gtk_box_set_spacing(GtkCast<GtkBox>(content, gGtk.gtk_box_get_type), 14);
    gGtk.gtk_box_set_spacing(GtkCast<GtkBox>(actions, gGtk.gtk_box_get_type), 6);
    *box = vbox;
    return widget;
}

// The handler is connected before the dialog is shown, because showing is what maps it. The hook
// gets a dialog that is already shown but not yet running.
int32_t RunDialog(int32_t type, GtkWidget *widget) {
    if (gRequesterParent)
        gGobject.g_signal_connect_data(widget, "map-event", G_CALLBACK(OnDialogMapped), nullptr, nullptr,
                                       static_cast<GConnectFlags>(0));
    gGtk.gtk_widget_show_all(widget);
    if (gRequesterDialogHook) gRequesterDialogHook(type, widget);
    return gGtk.gtk_dialog_run(GtkCast<GtkDialog>(widget, gGtk.gtk_dialog_get_type));
}

// Does nothing when the thread already runs. A display name longer than 255 bytes is cut, and the
// cleared buffer keeps its final zero. gGtkAvailable is set last, only once a thread exists.
vlErrorCode StartRequesterThread(const char *name) {
    if (gRequesterThread) return 0;
    memset(gRequesterDisplayName, 0, sizeof gRequesterDisplayName);
    if (name) strncpy(gRequesterDisplayName, name, sizeof gRequesterDisplayName - 1);
    gRequesterStop.store(0);
    gRequesterConnectionLost.store(0);
    gRequest.type.store(REQUEST_IDLE);
    gRequesterThread = StartThread(RequesterThread, nullptr, 0);
    if (!gRequesterThread) return ERR_THREAD;
    gGtkAvailable = 1;
    return 0;
}

// The join waits for the current worker to return, so an open dialog delays it until that dialog
// is answered. Clearing the thread variable allows a later start.
void StopRequesterThread() {
    gGtkAvailable = 0;
    if (!gRequesterThread) return;
    gRequesterStop.store(1);
    pthread_join(gRequesterThread, nullptr);
    gRequesterThread = 0;
}

bool IsRequesterConnection(Display *display) { return display && display == gRequesterDisplay.load(); }
