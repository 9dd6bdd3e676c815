// Memory files, the environment and date texts used from several threads
// at once (also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/environment.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"
#include "platform/linux/time_locale.h"

namespace {

// Each thread registers under its own reference, 1000 + t, while all four share the same bytes. An
// open after a thread's own unregister must therefore fail, whatever the other threads have
// registered at that moment.
TEST(MemoryFilesThreads, RegisterOpenAndUnregisterConcurrently)
{
    static const char data[] = "shared bytes";
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([t, &stop] {
            int32_t reference = 1000 + t;
            char name[128];
            // The name carries the reference, the size in decimal and the address in hex. For t =
            // 2 it starts with ":::chunkS1002:12*x/", since the text has 12 characters without its
            // terminator.
            std::snprintf(name, sizeof name, ":::chunkS%d:%zu*x/%lx", reference, sizeof data - 1,
                          reinterpret_cast<unsigned long>(data));
            for (int i = 0; i < 300 && !stop; i++) {
                ASSERT_EQ(0, RegisterMemoryFile(reference, data, sizeof data - 1));
                vlFileHandle *h = OpenFileHandle(name, FILEMODE_READ);
                ASSERT_NE(h, nullptr);
                char buffer[32] = {};
                // The buffer is larger than the registered 12 bytes, so a result of 12 shows that
                // the read stops at the end of the data.
                EXPECT_EQ(sizeof data - 1, ReadFileData(h, buffer, sizeof buffer));
                CloseFileHandle(h);
                UnregisterMemoryFile(reference);
                EXPECT_EQ(nullptr, OpenFileHandle(name, FILEMODE_READ));
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
}

// Every thread sets, reads and removes a variable of its own, so the value it reads back is
// predictable although all of them change the one process environment.
TEST(EnvironmentThreads, VariablesAndDateTextsFromManyThreads)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([t] {
            std::string name = "VL_THREAD_VAR_" + std::to_string(t);
            for (int i = 0; i < 200; i++) {
                std::string value = std::to_string(i);
                ASSERT_EQ(0, SetEnvVar(name.c_str(), value.c_str()));
                char *copy = GetEnvVarCopy(name.c_str());
                ASSERT_NE(nullptr, copy);
                EXPECT_EQ(value, copy);
                // The copy belongs to the caller and is released on every round.
                FreeMemory(copy);
                GetLanguageId();
                char a[VL_DATETIME_BUFFER];
                char b[VL_DATETIME_BUFFER];
                // The texts are not checked; the call is there to overlap with the other threads'
                // environment changes, with i % 4 passing 0 to 3 in turn.
                GetDateTimeString(i % 4, a, b);
            }
            EXPECT_EQ(0, UnsetEnvVar(name.c_str()));
        });
    }
    for (std::thread &thread : threads)
        thread.join();
}

} // namespace
