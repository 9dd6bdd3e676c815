// Polls a condition every 2 ms: true once it holds, false after `ms`.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace video_test {

inline bool WaitFor(const std::function<bool()> &done, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace video_test
