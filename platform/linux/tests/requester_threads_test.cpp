// The hand-over of a request to a requester thread through the record's
// atomic type.
#include <atomic>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "platform/linux/requester.h"

namespace {

// With a requester thread the request is handed over through `type`: the
// thread sees every field written before it, and the main thread sees the
// thread's outputs once `type` is 0 again.
TEST(Requester, HandOverToRequesterThread) {
    std::atomic<bool> stop{false};
    std::thread server([&] {
        while (!stop.load()) {
            int32_t type = gRequest.type.load(std::memory_order_acquire);
            if (type == REQUEST_MESSAGEBOX) {
                gRequest.result = strcmp(gRequest.buttons, "Yes|No|Cancel") == 0 && gRequest.kind == MSGBOX_KIND_BUTTONS
                                      ? 2
                                      : -1;
                gRequest.type.store(REQUEST_IDLE, std::memory_order_release);
            } else if (type == REQUEST_COLOR) {
                gRequest.colorOut = gRequest.colorIn ^ 0xFFFFFF;
                gRequest.result = 1;
                gRequest.type.store(REQUEST_IDLE, std::memory_order_release);
            } else {
                std::this_thread::yield();
            }
        }
    });
    gGtkAvailable = 1;
    EXPECT_EQ(ShowMessageBox("t", "Save?", "Yes|No|Cancel", MSGBOX_ICON_QUESTION), 2);
    int32_t colour = 0;
    EXPECT_EQ(RequestColor("t", 0x123456, &colour), 0);
    EXPECT_EQ(colour, 0x123456 ^ 0xFFFFFF);
    gGtkAvailable = 0;
    stop = true;
    server.join();
    EXPECT_EQ(gRequest.type.load(), REQUEST_IDLE);
}

}  // namespace
