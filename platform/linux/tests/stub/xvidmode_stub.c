/* A stand-in for libXxf86vm.so.1 that lacks XF86VidModeSetViewPort: the
   binding must warn about it and treat the library as unusable. Its
   functions are never called. */
int XF86VidModeQueryExtension(void *display, int *eventBase, int *errorBase) {
    (void)display;
    *eventBase = *errorBase = 0;
    return 0;
}
int XF86VidModeGetAllModeLines(void *display, int screen, int *count, void ***modes) {
    (void)display;
    (void)screen;
    *count = 0;
    *modes = 0;
    return 0;
}
int XF86VidModeSwitchToMode(void *display, int screen, void *mode) {
    (void)display;
    (void)screen;
    (void)mode;
    return 0;
}
