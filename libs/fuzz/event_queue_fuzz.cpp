// Sequences of queue operations (post, read with or without taking the
// data, remove up to n, expire after the clock moved, forget a display)
// against a plain model of the queue. Every data block of an event that owns
// its data is freed exactly once: by the queue, or by the test after it took
// the block (ASan reports a second free or a leak).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <deque>

#include "libs/event/event_queue.h"
#include "platform/linux/memory.h"
#include "base/run_globals.h"
#include "runtime/core/runtime_tags.h"

namespace {

struct ModelEntry {
    uint32_t type;
    int32_t a;
    int64_t stampMicros;
    int32_t display;  // 0 none, 1 or 2
    bool hasData;
};

vlTimeval gNow{5000, 0};
void Clock(vlTimeval *now) { *now = gNow; }
int64_t Micros(const vlTimeval &t) { return static_cast<int64_t>(t.seconds) * 1000000 + t.microseconds; }

// Two distinct addresses stand for two displays.
char gDisplays[2];
vlDisplay *DisplayOf(int32_t n) { return n ? reinterpret_cast<vlDisplay *>(&gDisplays[n - 1]) : nullptr; }

struct Reader {
    const uint8_t *data;
    size_t size;
    size_t pos = 0;
    uint8_t Byte() { return pos < size ? data[pos++] : 0; }
    bool More() const { return pos < size; }
};

void Check(const std::deque<ModelEntry> &model) {
    if (gEventQueueCount != static_cast<int32_t>(model.size())) std::abort();
    for (size_t i = 0; i < model.size(); i++) {
        const vlQueuedEvent &e = gEventQueue[i];
        const ModelEntry &m = model[i];
        if (e.type != m.type || e.a != m.a || e.display != DisplayOf(m.display) ||
            (e.data != nullptr) != m.hasData)
            std::abort();
        if (e.data != nullptr && *static_cast<int32_t *>(e.data) != m.a) std::abort();
    }
    // The slots behind the entries in use hold no data pointer.
    for (int32_t i = gEventQueueCount; i < VL_EVENT_QUEUE_SIZE; i++)
        if (gEventQueue[i].data != nullptr) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = [] {
        InitRuntimeSupport();
        SetEventClock(Clock);
        return true;
    }();
    (void)ready;
    gEventTimeout = 1500;
    gNow = vlTimeval{5000, 0};
    std::deque<ModelEntry> model;
    static char pluginData[4];
    Reader in{data, size};
    int32_t serial = 0;
    while (in.More()) {
        const uint8_t op = in.Byte();
        switch (op % 6) {
        case 0:
        case 1: {  // post
            const uint32_t type = 1 + in.Byte() % 26;
            const int32_t display = type >= EVT_FIRST_PLUGIN ? 0 : in.Byte() % 3;
            const bool withData = (in.Byte() & 1) != 0;
            const int32_t a = serial++;
            void *block = nullptr;
            if (withData && EventOwnsData(type)) {
                block = AllocMemory(sizeof(int32_t), 0);
                std::memcpy(block, &a, sizeof a);
            } else if (withData) {
                block = pluginData;
            }
            PostEvent(DisplayOf(display), type, a, 0, 0, block);
            if (model.size() == VL_EVENT_QUEUE_SIZE) break;  // dropped (its data freed)
            model.push_back({type, a, Micros(gNow), display, withData && EventOwnsData(type)});
            // Plug-in data is the plug-in's: the model keeps no record of it.
            if (withData && !EventOwnsData(type)) {
                if (gEventQueue[model.size() - 1].data != pluginData) std::abort();
                gEventQueue[model.size() - 1].data = nullptr;
            }
            break;
        }
        case 2: {  // read, maybe taking the data
            const int32_t n = in.Byte() % 260 - 2;
            const bool take = (in.Byte() & 1) != 0;
            vlEventInfo info;
            const int32_t r = ReadQueuedEvent(nullptr, n, &info, take);
            const bool inUse = n >= 0 && n < static_cast<int32_t>(model.size());
            if (r != (inUse ? n + 1 : 0)) std::abort();
            if (inUse && take) {
                if ((info.data != nullptr) != model[n].hasData) std::abort();
                FreeMemory(info.data);
                model[n].hasData = false;
            }
            break;
        }
        case 3: {  // remove 0 .. n
            const int32_t n = static_cast<int32_t>(in.Byte()) - 1 + (in.Byte() & 1) * 256;
            RemoveQueuedEvents(nullptr, n, 1);
            if (n == -1) model.clear();
            else if (n >= 0 && n < VL_EVENT_QUEUE_SIZE)
                model.erase(model.begin(), model.begin() + std::min<size_t>(model.size(), n + 1));
            break;
        }
        case 4: {  // the clock moves (maybe backwards), then expiry
            const int32_t step = (static_cast<int32_t>(in.Byte()) - 64) * 25000 + in.Byte();
            int64_t now = Micros(gNow) + step;
            if (now < 0) now = 0;
            gNow = vlTimeval{static_cast<uint32_t>(now / 1000000), static_cast<uint32_t>(now % 1000000)};
            ExpireQueuedEvents(nullptr);
            int64_t last = -1;
            for (size_t i = 0; i < model.size(); i++) {
                const int64_t age = now - model[i].stampMicros;
                if ((age > 0 ? age / 1000 : 0) > gEventTimeout) last = static_cast<int64_t>(i);
            }
            model.erase(model.begin(), model.begin() + (last + 1));
            break;
        }
        case 5: {  // a display closes
            const int32_t display = 1 + in.Byte() % 2;
            ForgetDisplayEvents(DisplayOf(display));
            for (ModelEntry &m : model)
                if (m.display == display) m.display = 0;
            break;
        }
        }
        Check(model);
    }
    RemoveQueuedEvents(nullptr, -1, 1);
    return 0;
}
