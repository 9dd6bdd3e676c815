// Run-time binding of the optional libraries: ALSA, the X extensions
// XFixes, Xcursor and XF86VidMode, Pango, GTK 2, GLib and GObject.
//
// The player links none of them. BindOptionalLibraries (the first step of
// the platform start-up) opens each with the dynamic loader and fills one
// record of function pointers per library from that library's symbol list
// (optional_libs_x11.h, optional_libs_alsa.h, optional_libs_gtk.h). Each
// record has a `complete` flag: the library loaded and every required
// function was found. Code calls through a record only while its flag is
// set; the few optional functions are tested where they are used.
// Main thread, before any other thread exists; afterwards the records are
// only read.
#pragma once

#include <cstddef>
#include <cstdint>

// The libraries, in the order they are opened.
enum : int32_t {
    VL_LIB_ALSA = 0,
    VL_LIB_XFIXES,
    VL_LIB_XCURSOR,
    VL_LIB_XVIDMODE,
    VL_LIB_PANGO,
    VL_LIB_GTK,
    VL_LIB_GLIB,
    VL_LIB_GOBJECT,
    VL_LIB_COUNT
};

// The sonames opened by BindOptionalLibraries, indexed as above.
extern const char *const kOptionalLibrarySonames[VL_LIB_COUNT];
// The dlopen handles; NULL where the library did not load.
extern void *gLibraryHandles[VL_LIB_COUNT];
// 1 when GTK 2, GLib and GObject are complete and GTK opened its own
// connection to the X display (gtk_init_check succeeded).
extern int32_t gGtkInitialised;

// Opens the libraries and binds their functions. Prints
// "WARNING: Library function NAME not found in LABEL!" for each missing
// required function and then, once, "WARNING: Could not import all symbols
// -- Vallorium might crash!". GTK, GLib and GObject are kept only together;
// when all three are complete gtk_init_check runs with the process's
// arguments on the display `displayName` (NULL or "" for DISPLAY).
void BindOptionalLibraries(const char *displayName);
// The same with other sonames (a path or a name per library; NULL skips
// that library).
void BindOptionalLibrariesFrom(const char *const sonames[VL_LIB_COUNT], const char *displayName);
// The sonames BindOptionalLibraries opens from now on (a copy of the table
// is not made: it must outlive the run); NULL restores the defaults.
void SetOptionalLibrarySonames(const char *const *sonames);
// Closes every library that was loaded and clears every record. GTK, GLib,
// GObject and Pango stay mapped (they were opened with RTLD_NODELETE): their
// X error handlers and worker threads may still run.
void UnloadOptionalLibraries();
// The `complete` flag of a library's record (0 for an unknown index).
int32_t IsLibraryComplete(int32_t library);

// One record member per function of a symbol list, typed from the
// library's own header.
#define VL_BIND_MEMBER(name) decltype(&::name) name;
