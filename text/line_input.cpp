#include "text/line_input.h"

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "base/error_codes.h"
#include "base/latin1.h"
#include "display/bgpic/bgpic_record.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/graphics/blit_core.h"
#include "display/graphics/graphics_library.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "libs/event/event_dispatch.h"
#include "libs/event/event_queue.h"
#include "platform/linux/mutex.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_aux.h"
#include "text/render_text.h"

namespace {

// Key codes of the key events.
enum : int32_t { KEY_BACKSPACE = 271, KEY_TAB = 272, KEY_ENTER = 273, KEY_RETURN = 274, KEY_SPACE = 276 };
// Filters of InKeyStr.
enum : int32_t { FILTER_ALL = 0, FILTER_ALPHANUMERICAL = 1, FILTER_ALPHABETICAL = 2, FILTER_NUMERICAL = 3,
                 FILTER_HEXNUMERICAL = 4 };
constexpr size_t kMostCharacters = 1024;

bool Accepts(int32_t filter, int32_t c) {
    switch (filter) {
    case FILTER_ALL: return c == ' ' || IsGraphicChar(static_cast<uint32_t>(c));
    case FILTER_ALPHANUMERICAL: return c == ' ' || IsLetterOrDigit(static_cast<uint32_t>(c));
    case FILTER_ALPHABETICAL: return c == ' ' || IsLetter(static_cast<uint32_t>(c));
    case FILTER_NUMERICAL: return c >= '0' && c <= '9';
    case FILTER_HEXNUMERICAL: return c < 128 && std::isxdigit(c);
    default: return false;
    }
}

// The echo: every accepted character printed at the cursor as a PRINT
// layer of its own, which Backspace removes. The display's layers are
// switched on for the length of the input (over the canvas as it is), so
// the picture under the echo is never touched; at the end the echo layers
// go, the layers switch back and the line is printed once.
struct vlEcho {
    vlVmState *state;
    vlDisplay *display;
    int32_t startX = 0, startY = 0;
    int32_t layersWere = 0;
    bool begun = false;
    std::string typed, shown;
    std::vector<std::pair<int32_t, int32_t>> cursors;  // where each echo began

    vlEcho(vlVmState *s, vlDisplay *d) : state(s), display(d) {}
    vlEcho(const vlEcho &) = delete;
    vlEcho &operator=(const vlEcho &) = delete;

    void Begin() {
        startX = display->cursorX;
        startY = display->cursorY;
        layersWere = display->layersOn;
        display->layersOn = 1;
        begun = true;
    }
    // The front-most PRINT layers of the echo removed, their areas drawn
    // again.
    void RemoveEchoLayers(size_t count) {
        for (size_t i = 0; i < count && gCurrentOutputTarget != nullptr; i++) {
            vlLayer *l = LastLayer(&gCurrentOutputTarget->layers);
            while (l != nullptr && l->type != OBJ_PRINT) l = PreviousLayer(l);
            if (l == nullptr) return;
            DeleteLayer(state, l, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
        }
    }
    // The echo taken away and the layers switched back as they were.
    void End() {
        if (!begun) return;
        begun = false;
        RemoveEchoLayers(cursors.size());
        cursors.clear();
        display->layersOn = layersWere;
    }
    int32_t Add(char c, int32_t hidden) {
        const char echo = hidden ? '*' : c;
        const int32_t x = display->cursorX, y = display->cursorY;
        const int32_t e = PrintText(state, &echo, 1, 1);
        if (e != 0) return e;
        typed.push_back(c);
        shown.push_back(echo);
        cursors.emplace_back(x, y);
        return 0;
    }
    void TakeBack() {
        if (typed.empty()) return;
        typed.pop_back();
        shown.pop_back();
        RemoveEchoLayers(1);
        display->cursorX = cursors.back().first;
        display->cursorY = cursors.back().second;
        cursors.pop_back();
    }
    ~vlEcho() { End(); }
};

}  // namespace

int32_t CmdInKeyStr(vlVmState *state) {
    CheckArgCount(state, 1, 3);
    const int32_t filter = GetArgInteger(state, 1);
    const int32_t most = GetArgIntegerOpt(state, 2, 0);
    const int32_t hidden = GetArgIntegerOpt(state, 3, 0);
    vlDisplay *d = nullptr;
    int32_t e = CurrentDisplayOrError(&d);
    if (e != 0) return e;
    if (d->outputKind == OUTPUT_BGPIC) return ERR_SELECTBG;
    if ((e = OutputSelectionError(d)) != 0) return e;
    if (d->refreshHeld) return ERR_BEGINREFRESH;
    vlEcho echo(state, d);
    echo.Begin();
    bool done = false;
    while (!done && e == 0) {
        int32_t status = 0;
        // A quit request ends the input as Return does.
        if (ServiceEvents(state, nullptr, &status) != 0) break;
        ExpireQueuedEvents(state);
        LockMutex(gEventQueueMutex);
        vlEventInfo info = {};
        int32_t last = -1;  // the entries up to this one are used up
        for (int32_t n = 0; !done && e == 0 && (n = ReadQueuedEvent(state, n, &info, 0)) != 0;) {
            last = n - 1;
            if (info.type != EVT_KEY || !info.down) continue;
            int32_t code = info.key;
            if (code == KEY_BACKSPACE) {
                echo.TakeBack();
                continue;
            }
            // The line ends here: what was queued behind the Return stays
            // for the next reader.
            if (code == KEY_ENTER || code == KEY_RETURN) {
                done = true;
                continue;
            }
            if (code == KEY_TAB || code == KEY_SPACE) code = ' ';
            if (code < 0 || code >= 256) continue;
            if ((most > 0 && echo.typed.size() >= static_cast<size_t>(most)) || echo.typed.size() >= kMostCharacters)
                continue;
            if (!Accepts(filter, code)) continue;
            e = echo.Add(static_cast<char>(code), hidden);
        }
        // Whatever else was queued meanwhile is dropped with the keys.
        if (last >= 0) RemoveQueuedEvents(state, last, 0);
        UnlockMutex(gEventQueueMutex);
        if (!done && e == 0) WaitForEvent(state, 0, nullptr);
    }
    // The echo becomes one printed line at the input's start.
    echo.End();
    if (e != 0) return e;
    d->cursorX = echo.startX;
    d->cursorY = echo.startY;
    if (!echo.shown.empty()) e = PrintText(state, echo.shown.data(), static_cast<int32_t>(echo.shown.size()), 1);
    if (e != 0) return e;
    VmPushBytes(state, echo.typed.data(), echo.typed.size());
    return 1;
}
