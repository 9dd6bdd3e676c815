// The binder: opens the optional libraries, fills each record from its
// symbol list, and closes them again at shutdown.
#include "platform/linux/optional_libs.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "platform/linux/log.h"
#include "platform/linux/optional_libs_alsa.h"
#include "platform/linux/optional_libs_gtk.h"
#include "platform/linux/optional_libs_x11.h"
#include "platform/linux/requester.h"
#include "platform/linux/trace.h"

const char *const kOptionalLibrarySonames[VL_LIB_COUNT] = {
    "libasound.so.2",      "libXfixes.so.3",    "libXcursor.so.1",     "libXxf86vm.so.1",
    "libpango-1.0.so.0",   "libgtk-x11-2.0.so.0", "libglib-2.0.so.0", "libgobject-2.0.so.0",
};

void *gLibraryHandles[VL_LIB_COUNT];
int32_t gGtkInitialised = 0;

vlAlsaBindings gAlsa;
vlXfixesBindings gXfixes;
vlXcursorBindings gXcursor;
vlXvidmodeBindings gXvidmode;
vlGtkBindings gGtk;
vlGlibBindings gGlib;
vlGobjectBindings gGobject;
vlPangoBindings gPango;

namespace {

struct vlSymbolEntry {
    const char *name;
    size_t offset;     // of the member in its record
    int32_t optional;  // 1: no warning when missing
};

#define VL_REQUIRED_ENTRY(record, name) {#name, offsetof(record, name), 0},
#define VL_OPTIONAL_ENTRY(record, name) {#name, offsetof(record, name), 1},

#define VL_SYMBOL_TABLE(table, record, LIST)                        \
    const vlSymbolEntry table[] = {                                 \
        LIST(VL_REQUIRED_##record, VL_OPTIONAL_##record)           \
    };

#define VL_REQUIRED_ALSA(name) VL_REQUIRED_ENTRY(vlAlsaBindings, name)
#define VL_OPTIONAL_ALSA(name) VL_OPTIONAL_ENTRY(vlAlsaBindings, name)
#define VL_REQUIRED_XFIXES(name) VL_REQUIRED_ENTRY(vlXfixesBindings, name)
#define VL_OPTIONAL_XFIXES(name) VL_OPTIONAL_ENTRY(vlXfixesBindings, name)
#define VL_REQUIRED_XCURSOR(name) VL_REQUIRED_ENTRY(vlXcursorBindings, name)
#define VL_OPTIONAL_XCURSOR(name) VL_OPTIONAL_ENTRY(vlXcursorBindings, name)
#define VL_REQUIRED_XVIDMODE(name) VL_REQUIRED_ENTRY(vlXvidmodeBindings, name)
#define VL_OPTIONAL_XVIDMODE(name) VL_OPTIONAL_ENTRY(vlXvidmodeBindings, name)
#define VL_REQUIRED_GTK(name) VL_REQUIRED_ENTRY(vlGtkBindings, name)
#define VL_OPTIONAL_GTK(name) VL_OPTIONAL_ENTRY(vlGtkBindings, name)
#define VL_REQUIRED_GLIB(name) VL_REQUIRED_ENTRY(vlGlibBindings, name)
#define VL_OPTIONAL_GLIB(name) VL_OPTIONAL_ENTRY(vlGlibBindings, name)
#define VL_REQUIRED_GOBJECT(name) VL_REQUIRED_ENTRY(vlGobjectBindings, name)
#define VL_OPTIONAL_GOBJECT(name) VL_OPTIONAL_ENTRY(vlGobjectBindings, name)
#define VL_REQUIRED_PANGO(name) VL_REQUIRED_ENTRY(vlPangoBindings, name)
#define VL_OPTIONAL_PANGO(name) VL_OPTIONAL_ENTRY(vlPangoBindings, name)

VL_SYMBOL_TABLE(kAlsaSymbols, ALSA, VL_ALSA_SYMBOLS)
VL_SYMBOL_TABLE(kXfixesSymbols, XFIXES, VL_XFIXES_SYMBOLS)
VL_SYMBOL_TABLE(kXcursorSymbols, XCURSOR, VL_XCURSOR_SYMBOLS)
VL_SYMBOL_TABLE(kXvidmodeSymbols, XVIDMODE, VL_XVIDMODE_SYMBOLS)
VL_SYMBOL_TABLE(kGtkSymbols, GTK, VL_GTK_SYMBOLS)
VL_SYMBOL_TABLE(kGlibSymbols, GLIB, VL_GLIB_SYMBOLS)
VL_SYMBOL_TABLE(kGobjectSymbols, GOBJECT, VL_GOBJECT_SYMBOLS)
VL_SYMBOL_TABLE(kPangoSymbols, PANGO, VL_PANGO_SYMBOLS)

// One library: its label in warnings, its record and its symbol list.
struct vlLibraryDesc {
    int32_t index;
    const char *label;
    void *record;
    size_t recordSize;
    int32_t *complete;
    const vlSymbolEntry *symbols;
    size_t count;
};

template <typename Record, size_t N>
vlLibraryDesc Describe(int32_t index, const char *label, Record *record, const vlSymbolEntry (&symbols)[N]) {
    return {index, label, record, sizeof(Record), &record->complete, symbols, N};
}

// In binding order: GTK 2, GLib, GObject, Pango, ALSA, XFixes, Xcursor,
// XF86VidMode.
const vlLibraryDesc kLibraries[] = {
    Describe(VL_LIB_GTK, "gtk_base", &gGtk, kGtkSymbols),
    Describe(VL_LIB_GLIB, "glib_base", &gGlib, kGlibSymbols),
    Describe(VL_LIB_GOBJECT, "gobject_base", &gGobject, kGobjectSymbols),
    Describe(VL_LIB_PANGO, "pango_base", &gPango, kPangoSymbols),
    Describe(VL_LIB_ALSA, "alsa_base", &gAlsa, kAlsaSymbols),
    Describe(VL_LIB_XFIXES, "xfixes_base", &gXfixes, kXfixesSymbols),
    Describe(VL_LIB_XCURSOR, "xcursor_base", &gXcursor, kXcursorSymbols),
    Describe(VL_LIB_XVIDMODE, "xvidmode_base", &gXvidmode, kXvidmodeSymbols),
};

// GTK and the libraries under it stay mapped once loaded: GDK's X error
// handler and GIO's worker threads live in them, and a call into an
// unmapped library would crash the player.
bool StaysMapped(int32_t index) {
    return index == VL_LIB_GTK || index == VL_LIB_GLIB || index == VL_LIB_GOBJECT || index == VL_LIB_PANGO;
}

void CloseLibrary(int32_t index) {
    if (!gLibraryHandles[index]) return;
    dlclose(gLibraryHandles[index]);
    gLibraryHandles[index] = nullptr;
}

void ClearRecord(const vlLibraryDesc &lib) { memset(lib.record, 0, lib.recordSize); }

// GTK 2, GLib and GObject: the first three entries of kLibraries.
void CloseGtkGroup() {
    for (int32_t i = 0; i < 3; i++) {
        CloseLibrary(kLibraries[i].index);
        ClearRecord(kLibraries[i]);
    }
}

// Looks up every function of the list; true when no required one is
// missing. Missing required functions are named on standard output.
bool BindLibrary(const vlLibraryDesc &lib) {
    void *handle = gLibraryHandles[lib.index];
    bool complete = true;
    for (size_t i = 0; i < lib.count; i++) {
        const vlSymbolEntry &entry = lib.symbols[i];
        void *address = dlsym(handle, entry.name);
        // A function pointer is stored from dlsym's object pointer by its
        // bytes, as POSIX allows.
        memcpy(static_cast<char *>(lib.record) + entry.offset, &address, sizeof address);
        if (!address && !entry.optional) {
            LogPrintf("WARNING: Library function %s not found in %s!\n", entry.name, lib.label);
            complete = false;
        }
    }
    return complete;
}

// GTK opens its own connection on the player's display. gtk_init_check
// reads the display name from DISPLAY; the "-xserver" name is put there
// (no other thread runs yet). GTK may take its own options out of the
// command line.
bool StartGtk(const char *displayName) {
    if (displayName && displayName[0]) setenv("DISPLAY", displayName, 1);
    int localArgc = 0;
    char **localArgv = nullptr;
    int *argc = gGtkArgc ? gGtkArgc : &localArgc;
    char ***argv = gGtkArgv ? gGtkArgv : &localArgv;
    return gGtk.gtk_init_check(argc, argv) != 0;
}

}  // namespace

void BindOptionalLibrariesFrom(const char *const sonames[VL_LIB_COUNT], const char *displayName) {
    for (int32_t i = 0; i < VL_LIB_COUNT; i++) {
        gLibraryHandles[i] = nullptr;
        if (!sonames[i]) continue;
        int flags = RTLD_LAZY | (StaysMapped(i) ? RTLD_NODELETE : 0);
        gLibraryHandles[i] = dlopen(sonames[i], flags);
        if (!gLibraryHandles[i]) TracePrintf("bind", "%s not loaded", sonames[i]);
    }
    for (const vlLibraryDesc &lib : kLibraries) ClearRecord(lib);
    gGtkInitialised = 0;
    // GTK 2, GLib and GObject are used only together.
    if (!gLibraryHandles[VL_LIB_GTK] || !gLibraryHandles[VL_LIB_GLIB] || !gLibraryHandles[VL_LIB_GOBJECT])
        CloseGtkGroup();
    bool warned = false;
    for (const vlLibraryDesc &lib : kLibraries) {
        if (!gLibraryHandles[lib.index]) continue;
        bool complete = BindLibrary(lib);
        *lib.complete = complete ? 1 : 0;
        if (!complete) warned = true;
    }
    if (warned) LogPrintf("%s\n", "WARNING: Could not import all symbols -- Vallorium might crash!");
    if (gGtk.complete && gGlib.complete && gGobject.complete) {
        if (StartGtk(displayName)) {
            gGtkInitialised = 1;
        } else {
            TracePrintf("bind", "gtk_init_check failed: requesters use the console");
            CloseGtkGroup();
        }
    }
}

namespace {
const char *const *gSonames = kOptionalLibrarySonames;
}  // namespace

void SetOptionalLibrarySonames(const char *const *sonames) {
    gSonames = sonames ? sonames : kOptionalLibrarySonames;
}

void BindOptionalLibraries(const char *displayName) { BindOptionalLibrariesFrom(gSonames, displayName); }

void UnloadOptionalLibraries() {
    for (const vlLibraryDesc &lib : kLibraries) {
        CloseLibrary(lib.index);
        ClearRecord(lib);
    }
    gGtkInitialised = 0;
}

int32_t IsLibraryComplete(int32_t library) {
    for (const vlLibraryDesc &lib : kLibraries)
        if (lib.index == library) return *lib.complete;
    return 0;
}
