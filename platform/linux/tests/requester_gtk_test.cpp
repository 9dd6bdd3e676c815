// The GTK requesters on a virtual X server with openbox, driven by xdotool
// (keys, typing, the window manager's close) and xclip (pastes): what each
// dialog gives back, what it shows (read back through GTK on the requester
// thread), and its transient hint.
// GoogleTest before the X headers, whose macros (None, Bool) it would trip on.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/memory.h"
#include "platform/linux/optional_libs.h"
#include "platform/linux/optional_libs_gtk.h"
#include "platform/linux/requester.h"
#include "platform/linux/requester_gtk.h"
#include "platform/linux/requester_thread.h"
#include "platform/linux/tests/support/x_server.h"
#include "platform/linux/x11_platform.h"

// GTK's icon cache and fontconfig keep allocations they never free; the
// leak check of the sanitizer build passes over those two libraries (and
// only those: what the player allocates through GLib still counts). The
// libraries have no frame pointers, so the allocation stacks that the
// suppressions match are taken the slow, complete way.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libgtk-x11-2.0.so.0\nleak:libfontconfig.so.1\n";
}
extern "C" const char *__asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

using Command = std::vector<std::string>;

TestXServer *gServer = nullptr;

// Set once the requester a driver works on has returned: the driver then
// stops, and the program it is running is ended at once.
std::atomic<bool> gStopDriving{false};
std::atomic<pid_t> gRunningTool{0};

// Runs a program on the test's server with its standard output in *out;
// one that hangs (a window that never shows) is ended after 20 s.
int Capture(const Command &command, std::string *out) {
    Command args = {"timeout", "20"};
    args.insert(args.end(), command.begin(), command.end());
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        setenv("DISPLAY", gServer->Name().c_str(), 1);
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    gRunningTool = pid;
    // timeout passes SIGTERM on to the program it runs.
    if (gStopDriving) kill(pid, SIGTERM);
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out->append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    gRunningTool = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One step of driving a dialog; true when it succeeded.
using Step = std::function<bool()>;

// Runs the command, asked again a few times when it fails: xdotool's
// search ends with an X error when a window it looks at goes away
// meanwhile (the previous dialog), and asked again it finds the new one.
bool RunRetried(const Command &c, std::string *out) {
    for (int attempt = 0; attempt < 5 && !gStopDriving; attempt++) {
        out->clear();
        if (Capture(c, out) == 0) return true;
    }
    return false;
}

// Waits for the dialog titled `title` to show, activates it and sends the
// keys (or types) given.
Step At(const std::string &title, const Command &then) {
    return [title, then] {
        Command c = {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title + "$",
                     "windowactivate", "--sync"};
        c.insert(c.end(), then.begin(), then.end());
        std::string out;
        return RunRetried(c, &out);
    };
}

// The dialog's X window, once it shows.
Window FindDialog(const std::string &title) {
    std::string out;
    if (!RunRetried({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title + "$"}, &out)) return 0;
    return static_cast<Window>(strtoul(out.c_str(), nullptr, 10));
}

// Asks the window manager to close the dialog (_NET_CLOSE_WINDOW): it
// sends the dialog WM_DELETE_WINDOW, as its close button does.
bool AskWindowManagerToClose(Window w) {
    Display *display = XOpenDisplay(gServer->Name().c_str());
    if (!w || !display) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = 2;  // from a pager or tool
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XCloseDisplay(display);
    return true;
}

Step CloseByWindowManager(const std::string &title) {
    return [title] { return AskWindowManagerToClose(FindDialog(title)); };
}

// True while a dialog of that title shows.
bool Shows(const std::string &title) {
    std::string out;
    return Capture({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, &out) == 0;
}

void Nap() { std::this_thread::sleep_for(std::chrono::milliseconds(250)); }

// Sends the keys that end the dialog, again until it has gone: a dialog
// under load may not take them yet (a file chooser still reading its
// folder has nothing selected to open).
Step Until(const std::string &title, const Command &keys) {
    return [title, keys] {
        if (!At(title, keys)()) return false;
        for (int i = 0; i < 40 && !gStopDriving; i++) {
            Nap();
            if (!Shows(title)) return true;
            At(title, keys)();
        }
        return !Shows(title);
    };
}

// Drives a dialog from a thread of its own while the main thread waits in
// the requester. When a step fails, the later steps are skipped and the
// dialog is closed through the window manager, so that the test fails
// rather than waits for ever. Once the requester has returned the driver
// stops; a step it was still to run, or one cut short before the last,
// means the dialog ended too early.
class Driver {
public:
    Driver(std::string title, std::vector<Step> steps)
        : thread_([this, title, steps] {
              for (size_t i = 0; i < steps.size() && !failed_; i++) {
                  const bool last = i + 1 == steps.size();
                  if (gStopDriving || (!steps[i]() && !(last && gStopDriving))) failed_ = true;
              }
              for (int i = 0; failed_ && !gStopDriving && i < 40 && Shows(title); i++) {
                  AskWindowManagerToClose(FindDialog(title));
                  Nap();
              }
          }) {}
    ~Driver() { Join(); }
    void Join() {
        gStopDriving = true;
        if (const pid_t tool = gRunningTool) kill(tool, SIGTERM);
        if (thread_.joinable()) thread_.join();
        gStopDriving = false;
    }
    bool AllSucceeded() {
        Join();
        return !failed_;
    }

private:
    std::atomic<bool> failed_{false};
    std::thread thread_;
};

// Reads back what a dialog shows, on the requester thread, through GTK
// functions the player does not bind.
std::function<void(int32_t, void *)> gInspect;
void InspectDialog(int32_t type, void *dialog) {
    if (gInspect) gInspect(type, dialog);
}

template <typename F>
F GtkFunction(const char *name) {
    void *address = dlsym(gLibraryHandles[VL_LIB_GTK], name);
    F f;
    memcpy(&f, &address, sizeof f);
    return f;
}

class GtkRequesters : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gServer = new TestXServer();
        ASSERT_TRUE(gServer->Start("1024x768x24"));
        ASSERT_TRUE(gServer->StartWindowManager());
        memset(gXServerName, 0, sizeof gXServerName);
        strncpy(gXServerName, gServer->Name().c_str(), sizeof gXServerName - 1);
        ASSERT_EQ(InitPlatform(), 0);
        ASSERT_EQ(gGtkAvailable, 1);
        ASSERT_NE(gRequesterThread, 0u);
        gRequesterDialogHook = InspectDialog;
    }
    static void TearDownTestSuite() {
        gRequesterDialogHook = nullptr;
        ShutdownPlatform();
        EXPECT_EQ(gGtkAvailable, 0);
        EXPECT_EQ(gRequesterThread, 0u);
        gXServerName[0] = '\0';
        delete gServer;
        gServer = nullptr;
    }
    void TearDown() override {
        gInspect = nullptr;
        gRequesterHooks = {};
    }
};

TEST_F(GtkRequesters, MessageBoxButtonsCountFromOneAndTheLastGivesZero) {
    struct Case {
        const char *title;
        Command keys;
        int32_t result;
    } cases[] = {
        {"Pick first", {"key", "--delay", "60", "Return"}, 1},
        {"Pick second", {"key", "--delay", "60", "Tab", "Return"}, 2},
        {"Pick third", {"key", "--delay", "60", "Tab", "Tab", "Return"}, 0},
    };
    for (const Case &c : cases) {
        Driver driver(c.title, {Until(c.title, c.keys)});
        EXPECT_EQ(ShowMessageBox(c.title, "Save the changes?", "Yes|No|Cancel", MSGBOX_ICON_QUESTION), c.result)
            << c.title;
        EXPECT_TRUE(driver.AllSucceeded()) << c.title;
    }
    {
        Driver driver("Close it", {CloseByWindowManager("Close it")});
        EXPECT_EQ(ShowMessageBox("Close it", "Save the changes?", "Yes|No|Cancel", MSGBOX_ICON_WARNING), 0);
        EXPECT_TRUE(driver.AllSucceeded());
    }
    Driver driver("Only OK", {Until("Only OK", {"key", "Return"})});
    EXPECT_EQ(ShowMessageBox("Only OK", "Done.", nullptr, MSGBOX_ICON_INFO), 0);
    EXPECT_TRUE(driver.AllSucceeded());
}

// A scratch folder of the test's own.
class TempDir {
public:
    TempDir() {
        char name[] = "/tmp/vl-requester-XXXXXX";
        path_ = mkdtemp(name) ? name : "";
    }
    ~TempDir() {
        std::string out;
        Capture({"rm", "-rf", path_}, &out);
    }
    std::string File(const std::string &name, const std::string &content = "x") const {
        std::string p = path_ + "/" + name;
        FILE *f = fopen(p.c_str(), "wb");
        if (f) {
            fputs(content.c_str(), f);
            fclose(f);
        }
        return p;
    }
    const std::string &Path() const { return path_; }

private:
    std::string path_;
};

// Puts `text` on the CLIPBOARD (xclip keeps serving it in the background).
Step Clipboard(const TempDir &dir, const std::string &text) {
    std::string file = dir.File("clip.txt", text);
    // Not captured: the background xclip keeps its standard output.
    return [file] { return gServer->Run({"xclip", "-selection", "clipboard", "-i", file}) == 0; };
}

TEST_F(GtkRequesters, FilePatternsBecomeTheFiltersAllAndFilterTheSecondCurrent) {
    std::vector<std::string> names;
    std::vector<std::string> patterns;
    std::string current;
    gInspect = [&](int32_t type, void *dialog) {
        if (type != REQUEST_FILE) return;
        auto list = GtkFunction<GSList *(*)(GtkFileChooser *)>("gtk_file_chooser_list_filters");
        auto name = GtkFunction<const gchar *(*)(GtkFileFilter *)>("gtk_file_filter_get_name");
        auto get = GtkFunction<GtkFileFilter *(*)(GtkFileChooser *)>("gtk_file_chooser_get_filter");
        GtkFileChooser *chooser = GtkCast<GtkFileChooser>(dialog, gGtk.gtk_file_chooser_get_type);
        GSList *filters = list(chooser);
        for (GSList *l = filters; l; l = l->next) names.push_back(name(static_cast<GtkFileFilter *>(l->data)));
        gGlib.g_slist_free(filters);
        current = name(get(chooser));
    };
    Driver driver("Open a picture", {Until("Open a picture", {"key", "Escape"})});
    vlFileRequestResult result{};
    EXPECT_EQ(RequestFile("Open a picture", "png|.jpg", FILEREQ_OPEN, "/tmp", "", &result), 0);
    EXPECT_TRUE(driver.AllSucceeded());
    EXPECT_EQ(result.ok, 0);
    EXPECT_EQ(result.directory, nullptr);
    EXPECT_EQ(names, (std::vector<std::string>{"All", "Filter"}));
    EXPECT_EQ(current, "Filter");
}

// A file named in UTF-8 on disk comes back with those bytes, not converted
// to ISO-8859-1 (which would name a file that does not exist).
TEST_F(GtkRequesters, ChosenFilesKeepTheirBytesOnDisk) {
    TempDir dir;
    const std::string name = "caf\xC3\xA9.png";
    dir.File(name);
    dir.File("other.jpg");
    Driver driver("Choose", {Until("Choose", {"key", "alt+o"})});
    vlFileRequestResult result{};
    ASSERT_EQ(RequestFile("Choose", "png|jpg", FILEREQ_OPEN, dir.Path().c_str(), name.c_str(), &result), 0);
    EXPECT_TRUE(driver.AllSucceeded());
    ASSERT_EQ(result.ok, 1);
    EXPECT_EQ(result.count, 1);
    EXPECT_STREQ(result.directory, dir.Path().c_str());
    EXPECT_STREQ(result.files, name.c_str());
    struct stat st;
    EXPECT_EQ(stat((std::string(result.directory) + "/" + result.files).c_str(), &st), 0);
    FreeMemory(result.directory);
    FreeMemory(result.files);

    Driver pathDriver("Where", {Until("Where", {"key", "alt+o"})});
    char *path = nullptr;
    ASSERT_EQ(RequestPath("Where", 0, dir.Path().c_str(), &path), 0);
    EXPECT_TRUE(pathDriver.AllSucceeded());
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(path, dir.Path().c_str());
    FreeMemory(path);
}

TEST_F(GtkRequesters, DigitsOnlyStringsKeepDigitsMinusAndPointTypedOrPasted) {
    TempDir dir;
    // The clipboard is set before anything is typed: a dialog that lost the
    // focus while the clipboard was set selects all of its entry when
    // activated again, and the paste would replace what was typed. End
    // before the paste all the same.
    Driver driver("Number", {Clipboard(dir, "x-1.5y"), At("Number", {"type", "--delay", "30", "12a-3.4b"}),
                             At("Number", {"key", "End", "ctrl+v"}), Until("Number", {"key", "alt+o"})});
    char buffer[1025];
    EXPECT_EQ(RequestString("Number", "Enter a number", "", buffer, 3, 0, 0), 0);
    EXPECT_TRUE(driver.AllSucceeded());
    EXPECT_STREQ(buffer, "12-3.4-1.5");
    Driver cancel("Cancelled", {Until("Cancelled", {"key", "alt+c"})});
    EXPECT_EQ(RequestString("Cancelled", "Name", "Default", buffer, 0, 0, 0), ERR_USERABORT);
    EXPECT_TRUE(cancel.AllSucceeded());
}

// GTK's limit counts characters, the caller's buffer bytes: a long paste
// is cut to the buffer, and text that stays UTF-8 on a character boundary.
TEST_F(GtkRequesters, LongPastesAreCutToTheCallersBuffer) {
    TempDir dir;
    std::string euros;
    for (int i = 0; i < 700; i++) euros += "\xE2\x82\xAC";
    struct Case {
        std::string pasted;
        size_t bytes;
    } cases[] = {{std::string(2000, 'a'), 1024}, {euros, 1023}};
    int n = 0;
    for (const Case &c : cases) {
        std::string title = "Paste " + std::to_string(++n);
        Driver driver(title, {Clipboard(dir, c.pasted), At(title, {"key", "ctrl+v"}), Until(title, {"key", "alt+o"})});
        std::vector<char> buffer(1025, 'Z');
        EXPECT_EQ(RequestString(title.c_str(), "Text", "", buffer.data(), 0, 0, 0), 0);
        EXPECT_TRUE(driver.AllSucceeded());
        EXPECT_EQ(strlen(buffer.data()), c.bytes) << title;
        EXPECT_EQ(std::string(buffer.data()), c.pasted.substr(0, c.bytes)) << title;
    }
}

// The first tree view among a widget's descendants.
GtkTreeView *FindTreeView(GtkWidget *widget) {
    auto isA = GtkFunction<gboolean (*)(GTypeInstance *, GType)>("g_type_check_instance_is_a");
    void *gobject = dlsym(gLibraryHandles[VL_LIB_GOBJECT], "g_type_check_instance_is_a");
    if (gobject) memcpy(&isA, &gobject, sizeof isA);
    auto children = GtkFunction<GList *(*)(GtkContainer *)>("gtk_container_get_children");
    auto freeList = reinterpret_cast<void (*)(GList *)>(dlsym(gLibraryHandles[VL_LIB_GLIB], "g_list_free"));
    GTypeInstance *instance = reinterpret_cast<GTypeInstance *>(widget);
    if (isA(instance, gGtk.gtk_tree_view_get_type())) return reinterpret_cast<GtkTreeView *>(widget);
    if (!isA(instance, gGtk.gtk_container_get_type())) return nullptr;
    GList *list = children(reinterpret_cast<GtkContainer *>(widget));
    GtkTreeView *found = nullptr;
    for (GList *l = list; l && !found; l = l->next) found = FindTreeView(static_cast<GtkWidget *>(l->data));
    freeList(list);
    return found;
}

TEST_F(GtkRequesters, ListsShowEntriesAsWrittenAndGiveTheChosenIndex) {
    std::string shown;
    gInspect = [&](int32_t type, void *dialog) {
        if (type != REQUEST_LIST) return;
        auto nth = GtkFunction<gboolean (*)(GtkTreeModel *, GtkTreeIter *, GtkTreeIter *, gint)>(
            "gtk_tree_model_iter_nth_child");
        auto get = GtkFunction<void (*)(GtkTreeModel *, GtkTreeIter *, ...)>("gtk_tree_model_get");
        GtkTreeView *view = FindTreeView(static_cast<GtkWidget *>(dialog));
        if (!view) return;
        GtkTreeModel *model = gGtk.gtk_tree_view_get_model(view);
        GtkTreeIter iter;
        if (nth(model, &iter, nullptr, 2)) {
            gchar *text = nullptr;
            get(model, &iter, 0, &text, -1);
            shown = text ? text : "";
            gGlib.g_free(text);
        }
    };
    Driver driver("Pick a line", {At("Pick a line", {"key", "--delay", "80", "Down", "Down"}),
                                  Until("Pick a line", {"key", "Return"})});
    int32_t index = -1;
    EXPECT_EQ(RequestListChoice("Pick a line", "Which one?", "zero\0one\0<b>x</b>\0", 0, &index), 0);
    EXPECT_TRUE(driver.AllSucceeded());
    EXPECT_EQ(index, 2);
    EXPECT_EQ(shown, "&lt;b&gt;x&lt;/b&gt;");
}

TEST_F(GtkRequesters, ColourAndFontDialogsGiveBackWhatTheyShow) {
    Driver colour("Colour", {Until("Colour", {"key", "alt+o"})});
    int32_t chosen = -2;
    EXPECT_EQ(RequestColor("Colour", 0x336699, &chosen), 0);
    EXPECT_TRUE(colour.AllSucceeded());
    EXPECT_EQ(chosen, 0x336699);
    Driver font("Font", {Until("Font", {"key", "alt+o"})});
    vlFontRequestResult result{};
    EXPECT_EQ(RequestFont("Font", "DejaVu Sans", 12, &result), 0);
    EXPECT_TRUE(font.AllSucceeded());
    EXPECT_STREQ(result.name, "DejaVu Sans");
    EXPECT_EQ(result.size, 12);
    EXPECT_EQ(result.weight, 80);
    EXPECT_EQ(result.slant, 0);
}

// The dialog stays above the active display's window: its transient hint,
// set through the requester thread's own connection.
Window gParent = 0;
unsigned long ParentWindow(int32_t *grabbed) {
    *grabbed = 0;
    return gParent;
}

TEST_F(GtkRequesters, DialogsAreTransientForTheActiveWindow) {
    Display *display = XOpenDisplay(gServer->Name().c_str());
    ASSERT_NE(display, nullptr);
    gParent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
    XMapWindow(display, gParent);
    XSync(display, False);
    gRequesterHooks.FindRequesterParent = ParentWindow;
    Window transientFor = 0;
    Driver driver("Above", {[&] {
                       Window dialog = FindDialog("Above");
                       Display *own = XOpenDisplay(gServer->Name().c_str());
                       if (!dialog || !own) return false;
                       XGetTransientForHint(own, dialog, &transientFor);
                       XCloseDisplay(own);
                       return true;
                   },
                   Until("Above", {"key", "Return"})});
    EXPECT_EQ(ShowMessageBox("Above", "On top", "OK|Cancel", MSGBOX_ICON_NONE), 1);
    EXPECT_TRUE(driver.AllSucceeded());
    EXPECT_EQ(transientFor, gParent);
    XDestroyWindow(display, gParent);
    XCloseDisplay(display);
}

}  // namespace
