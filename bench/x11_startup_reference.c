/* The reference for the player's platform start-up: what any GTK 2 program
   does before its first window, timed in-process. Loads GTK at run time as
   the player does, lets it connect, opens a second connection and lists
   the screen's visuals. Prints "reference start-up N ms". */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <stdio.h>
#include <sys/time.h>

int main(int argc, char **argv) {
    struct timeval t0, t1;
    gettimeofday(&t0, NULL);
    XInitThreads();
    void *gtk = dlopen("libgtk-x11-2.0.so.0", RTLD_LAZY | RTLD_NODELETE);
    int (*init)(int *, char ***) = gtk ? (int (*)(int *, char ***))dlsym(gtk, "gtk_init_check") : NULL;
    if (!init || !init(&argc, &argv)) return 1;
    Display *display = XOpenDisplay(NULL);
    if (!display) return 1;
    XVisualInfo templ = {0};
    templ.screen = DefaultScreen(display);
    int count = 0;
    XVisualInfo *list = XGetVisualInfo(display, VisualScreenMask, &templ, &count);
    gettimeofday(&t1, NULL);
    printf("reference start-up %.2f ms (%d visuals)\n",
           (t1.tv_sec - t0.tv_sec) * 1000.0 + (t1.tv_usec - t0.tv_usec) / 1000.0, count);
    XFree(list);
    XCloseDisplay(display);
    return 0;
}
