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
#include "imaging/bitmap.h"
#include "imaging/blit.h"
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

// The echo: every accepted character printed at the cursor, taken back by
// Backspace. Without layers the canvas (and its auto-scaled copy) as it
// was before the input is kept, so taking a character back restores the
// picture, puts the cursor back at the input's start and prints what is
// left again: the cursor ends where the taken character began. With layers
// on every echo is a PRINT layer of its own, which Backspace removes.
struct vlEcho {
    vlVmState *state;
    vlDisplay *display;
    vlBitMap *canvas = nullptr, *scaled = nullptr;
    int32_t startX = 0, startY = 0;
    std::string typed, shown;
    bool layers = false;
    std::vector<std::pair<int32_t, int32_t>> cursors;  // with layers: where each echo began

    vlEcho(vlVmState *s, vlDisplay *d) : state(s), display(d) {}
    vlEcho(const vlEcho &) = delete;
    vlEcho &operator=(const vlEcho &) = delete;

    int32_t Begin() {
        vlDisplay *d = display;
        startX = d->cursorX;
        startY = d->cursorY;
        layers = d->layersOn != 0;
        if (layers) return 0;
        if (d->canvas != nullptr && !(canvas = CopyOf(d->canvas))) return ERR_MEM;
        if (d->autoScale && d->scaleWidth && d->scaleHeight && d->composite != nullptr &&
            !(scaled = CopyOf(d->composite)))
            return ERR_MEM;
        return 0;
    }
    static vlBitMap *CopyOf(const vlBitMap *b) {
        vlBitMap *copy = AllocBitMap(b->width, b->height);
        if (copy != nullptr) BltBitMap(b, 0, 0, copy, 0, 0, b->width, b->height, 0);
        return copy;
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
    // The picture from before the input, shown again.
    void Restore() {
        vlDisplay *d = display;
        if (layers) {
            RemoveEchoLayers(shown.size());
            return;
        }
        if (canvas != nullptr && d->canvas != nullptr)
            BltBitMap(canvas, 0, 0, d->canvas, 0, 0, canvas->width, canvas->height, 0);
        if (scaled != nullptr && d->composite != nullptr)
            BltBitMap(scaled, 0, 0, d->composite, 0, 0, scaled->width, scaled->height, 0);
        if (d->canvas != nullptr) RefreshDisplayArea(state, 0, 0, d, 0, 0, d->canvas->width, d->canvas->height);
    }
    int32_t Add(char c, int32_t hidden) {
        typed.push_back(c);
        const char echo = hidden ? '*' : c;
        shown.push_back(echo);
        if (layers) cursors.emplace_back(display->cursorX, display->cursorY);
        return PrintText(state, &echo, 1, 1);
    }
    int32_t TakeBack() {
        if (typed.empty()) return 0;
        typed.pop_back();
        shown.pop_back();
        if (layers) {
            RemoveEchoLayers(1);
            display->cursorX = cursors.back().first;
            display->cursorY = cursors.back().second;
            cursors.pop_back();
            return 0;
        }
        Restore();
        display->cursorX = startX;
        display->cursorY = startY;
        return shown.empty() ? 0 : PrintText(state, shown.data(), static_cast<int32_t>(shown.size()), 1);
    }
    ~vlEcho() {
        if (canvas != nullptr) FreeBitMap(canvas);
        if (scaled != nullptr) FreeBitMap(scaled);
    }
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
    if ((e = echo.Begin()) != 0) return e;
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
                e = echo.TakeBack();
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
    if (e != 0) return e;
    // The echo becomes one printed line at the input's start.
    echo.Restore();
    d->cursorX = echo.startX;
    d->cursorY = echo.startY;
    if (!echo.shown.empty()) e = PrintText(state, echo.shown.data(), static_cast<int32_t>(echo.shown.size()), 1);
    if (e != 0) return e;
    VmPushBytes(state, echo.typed.data(), echo.typed.size());
    return 1;
}
