// Symbol lists of the X extensions bound at run time: XFixes
// ("libXfixes.so.3"), Xcursor ("libXcursor.so.1") and XF86VidMode
// ("libXxf86vm.so.1"). See optional_libs.h.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/xf86vmode.h>

#include "platform/linux/optional_libs.h"

// Each list: REQUIRED(name) for a function whose absence makes the library
// unusable, OPTIONAL(name) for one its users test before calling.
#define VL_XFIXES_SYMBOLS(REQUIRED, OPTIONAL) \
    REQUIRED(XFixesQueryVersion)              \
    REQUIRED(XFixesQueryExtension)            \
    REQUIRED(XFixesCreateRegion)              \
    REQUIRED(XFixesDestroyRegion)             \
    REQUIRED(XFixesUnionRegion)               \
    REQUIRED(XFixesSetWindowShapeRegion)      \
    REQUIRED(XFixesSelectSelectionInput)

#define VL_XCURSOR_SYMBOLS(REQUIRED, OPTIONAL) \
    REQUIRED(XcursorImageCreate)               \
    REQUIRED(XcursorImageDestroy)              \
    REQUIRED(XcursorImageLoadCursor)

#define VL_XVIDMODE_SYMBOLS(REQUIRED, OPTIONAL) \
    REQUIRED(XF86VidModeQueryExtension)         \
    REQUIRED(XF86VidModeGetAllModeLines)        \
    REQUIRED(XF86VidModeSwitchToMode)           \
    REQUIRED(XF86VidModeSetViewPort)

struct vlXfixesBindings {
    VL_XFIXES_SYMBOLS(VL_BIND_MEMBER, VL_BIND_MEMBER)
    int32_t complete;
};
struct vlXcursorBindings {
    VL_XCURSOR_SYMBOLS(VL_BIND_MEMBER, VL_BIND_MEMBER)
    int32_t complete;
};
struct vlXvidmodeBindings {
    VL_XVIDMODE_SYMBOLS(VL_BIND_MEMBER, VL_BIND_MEMBER)
    int32_t complete;
};

extern vlXfixesBindings gXfixes;
extern vlXcursorBindings gXcursor;
extern vlXvidmodeBindings gXvidmode;
