// Symbol lists of GTK 2 ("libgtk-x11-2.0.so.0"), GLib ("libglib-2.0.so.0"),
// GObject ("libgobject-2.0.so.0") and Pango ("libpango-1.0.so.0"), bound at
// run time. GTK, GLib and GObject are used only together. See
// optional_libs.h.
#pragma once

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/linux/optional_libs.h"

// gtk_init_check rather than gtk_init, which ends the process when no
// display opens. The dialog area getters and the colour selection getter
// are optional: without them the dialog's members are used. So is
// gtk_dialog_response, through which Return on a list requester's row
// chooses it (the list keeps Return to itself); without it the OK button
// does.
#define VL_GTK_SYMBOLS(REQUIRED, OPTIONAL) \
    REQUIRED(gtk_init_check) \
    REQUIRED(gtk_dialog_new) \
    REQUIRED(gtk_dialog_add_button) \
    REQUIRED(gtk_dialog_set_default_response) \
    REQUIRED(gtk_dialog_run) \
    OPTIONAL(gtk_dialog_get_action_area) \
    OPTIONAL(gtk_dialog_get_content_area) \
    REQUIRED(gtk_window_set_title) \
    REQUIRED(gtk_window_set_modal) \
    REQUIRED(gtk_window_set_resizable) \
    REQUIRED(gtk_label_new) \
    REQUIRED(gtk_label_set_text) \
    REQUIRED(gtk_label_set_line_wrap) \
    REQUIRED(gtk_misc_set_alignment) \
    REQUIRED(gtk_hbox_new) \
    REQUIRED(gtk_vbox_new) \
    REQUIRED(gtk_box_pack_start) \
    REQUIRED(gtk_box_set_spacing) \
    REQUIRED(gtk_container_set_border_width) \
    REQUIRED(gtk_widget_destroy) \
    REQUIRED(gtk_widget_show_all) \
    REQUIRED(gtk_file_filter_new) \
    REQUIRED(gtk_file_filter_set_name) \
    REQUIRED(gtk_file_filter_add_pattern) \
    REQUIRED(gtk_file_chooser_dialog_new) \
    REQUIRED(gtk_file_chooser_set_select_multiple) \
    REQUIRED(gtk_file_chooser_set_do_overwrite_confirmation) \
    REQUIRED(gtk_file_chooser_add_filter) \
    REQUIRED(gtk_file_chooser_set_filter) \
    REQUIRED(gtk_file_chooser_get_filename) \
    REQUIRED(gtk_file_chooser_set_filename) \
    REQUIRED(gtk_file_chooser_get_filenames) \
    REQUIRED(gtk_file_chooser_set_current_folder) \
    REQUIRED(gtk_editable_insert_text) \
    REQUIRED(gtk_entry_new) \
    REQUIRED(gtk_entry_set_visibility) \
    REQUIRED(gtk_entry_set_max_length) \
    REQUIRED(gtk_entry_set_text) \
    REQUIRED(gtk_entry_get_text) \
    REQUIRED(gtk_image_new_from_stock) \
    REQUIRED(gtk_dialog_get_type) \
    REQUIRED(gtk_window_get_type) \
    REQUIRED(gtk_label_get_type) \
    REQUIRED(gtk_misc_get_type) \
    REQUIRED(gtk_entry_get_type) \
    REQUIRED(gtk_file_chooser_get_type) \
    REQUIRED(gtk_box_get_type) \
    REQUIRED(gtk_container_get_type) \
    REQUIRED(gtk_editable_get_type) \
    REQUIRED(gdk_drawable_get_type) \
    REQUIRED(gdk_window_object_get_type) \
    REQUIRED(gtk_widget_get_type) \
    REQUIRED(gdk_x11_drawable_get_xid) \
    REQUIRED(gtk_widget_realize) \
    REQUIRED(gtk_window_present) \
    REQUIRED(gtk_color_selection_dialog_get_type) \
    REQUIRED(gtk_color_selection_dialog_new) \
    OPTIONAL(gtk_color_selection_dialog_get_color_selection) \
    REQUIRED(gtk_color_selection_get_type) \
    REQUIRED(gtk_color_selection_set_current_color) \
    REQUIRED(gtk_color_selection_get_current_color) \
    REQUIRED(gtk_scrolled_window_get_type) \
    REQUIRED(gtk_scrolled_window_new) \
    REQUIRED(gtk_scrolled_window_set_policy) \
    REQUIRED(gtk_tree_view_get_type) \
    REQUIRED(gtk_tree_view_column_new_with_attributes) \
    REQUIRED(gtk_tree_view_new) \
    REQUIRED(gtk_cell_renderer_text_new) \
    REQUIRED(gtk_tree_view_append_column) \
    REQUIRED(gtk_list_store_newv) \
    REQUIRED(gtk_tree_view_set_model) \
    REQUIRED(gtk_tree_view_get_model) \
    REQUIRED(gtk_tree_model_get_type) \
    REQUIRED(gtk_widget_set_size_request) \
    REQUIRED(gtk_widget_show) \
    REQUIRED(gtk_container_add) \
    REQUIRED(gtk_list_store_insert) \
    REQUIRED(gtk_list_store_set) \
    REQUIRED(gtk_tree_view_get_selection) \
    REQUIRED(gtk_tree_path_new_from_indices) \
    REQUIRED(gtk_tree_selection_select_path) \
    REQUIRED(gtk_tree_path_free) \
    REQUIRED(gtk_tree_view_scroll_to_cell) \
    REQUIRED(gtk_tree_selection_get_selected) \
    REQUIRED(gtk_tree_model_get_path) \
    REQUIRED(gtk_tree_path_get_indices) \
    REQUIRED(gtk_list_store_get_type) \
    REQUIRED(gtk_tree_view_set_headers_visible) \
    REQUIRED(gtk_tree_selection_unselect_all) \
    REQUIRED(gtk_font_selection_dialog_new) \
    REQUIRED(gtk_font_selection_dialog_get_font_name) \
    REQUIRED(gtk_font_selection_dialog_set_font_name) \
    REQUIRED(gtk_font_selection_dialog_get_type) \
    OPTIONAL(gtk_dialog_response)

// Memory that GTK and GLib hand out goes back through this record. The string from
// gtk_file_chooser_get_filename or g_convert needs g_free, not the C library's free. For the list
// from gtk_file_chooser_get_filenames, g_free each name first and then call g_slist_free, which
// releases only the list nodes. No entry here is OPTIONAL, but the parameter stays so that each
// list can be expanded with the same pair of macros.
#define VL_GLIB_SYMBOLS(REQUIRED, OPTIONAL) \
    REQUIRED(g_free) \
    REQUIRED(g_slist_free) \
    REQUIRED(g_convert) \
    REQUIRED(g_main_loop_new) \
    REQUIRED(g_main_context_iteration) \
    REQUIRED(g_markup_escape_text)

// Several familiar GObject calls are header macros over these functions: g_signal_connect expands
// to g_signal_connect_data, and checked casts such as GTK_DIALOG(x) call
// g_type_check_instance_cast together with the type's own get_type function. That is why the GTK
// list carries so many get_type entries. Using such a macro directly names the real function and
// so needs it at link time; go through the record instead.
#define VL_GOBJECT_SYMBOLS(REQUIRED, OPTIONAL) \
    REQUIRED(g_type_check_instance_cast) \
    REQUIRED(g_object_unref) \
    REQUIRED(g_signal_handlers_block_matched) \
    REQUIRED(g_signal_handlers_unblock_matched) \
    REQUIRED(g_signal_stop_emission_by_name) \
    REQUIRED(g_signal_connect_data)

// Enough to take apart a font name such as the one gtk_font_selection_dialog_get_font_name
// returns. The description made by pango_font_description_from_string must be released with
// pango_font_description_free, and the family string belongs to it, so copy the family before
// freeing.
#define VL_PANGO_SYMBOLS(REQUIRED, OPTIONAL) \
    REQUIRED(pango_font_description_from_string) \
    REQUIRED(pango_font_description_get_family) \
    REQUIRED(pango_font_description_free) \
    REQUIRED(pango_font_description_get_style) \
    REQUIRED(pango_font_description_get_weight)
// A function added to the list above becomes a member here without further edits, since the record
// is generated from it.
struct vlGtkBindings {
    // REQUIRED(gtk_init_check) turns into a member named gtk_init_check whose type is a pointer to
    // the function the header declares. Both kinds expand to the same member, so the type does not
    // show which pointers may be NULL while `complete` is set; the list does. Variadic functions
    // such as gtk_list_store_set keep their ellipsis, so callers still have to end the arguments
    // with the usual -1 or NULL.
    VL_GTK_SYMBOLS(VL_BIND_MEMBER, VL_BIND_MEMBER)
    int32_t complete;
};
struct vlGlibBindings {
    // The leading scope operator in VL_BIND_MEMBER makes the type come from the global function,
    // not from the member of the same name being declared.
    VL_GLIB_SYMBOLS(VL_BIND_MEMBER, VL_BIND_MEMBER)
    int32_t complete;
};
struct vlGobjectBindings {
    VL_GOBJECT_SYMBOLS(VL_BIND_MEMBER, VL_BIND_MEMBER)
    int32_t complete;
};
// Pango stands outside the rule that keeps GTK, GLib and GObject together, so a set flag in gGtk
// says nothing about this record; test its own flag before reading a font description.
struct vlPangoBindings {
    VL_PANGO_SYMBOLS(VL_BIND_MEMBER, VL_BIND_MEMBER)
    int32_t complete;
};

// These are declarations only; each record needs exactly one definition in a source file. A call
// reads like the plain one with the record in front, for example gGtk.gtk_dialog_run(dialog).
extern vlGtkBindings gGtk;
extern vlGlibBindings gGlib;
extern vlGobjectBindings gGobject;
extern vlPangoBindings gPango;
