#include "platform/linux/wakeup.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "platform/linux/timer.h"
#include "platform/linux/timer_slots.h"
#include "platform/linux/x11_platform.h"

std::atomic<int32_t> gWakePipeRead{-1};
std::atomic<int32_t> gWakePipeWrite{-1};
int32_t gXConnectionFd = -1;
int32_t gPumpOutOfTime = 0;

namespace {

// Set by a handler whose message did not fit into the pipe; the drain then
// scans the pending timer slots.
std::atomic<int32_t> gWakeLost{0};

// Loop timer tokens that fired and that the main thread has not handled
// yet. There are at most eight channels with one timer each; a second
// expiry of a token that is still pending coalesces with the first.
constexpr int kPendingSamples = 16;
std::atomic<uint64_t> gPendingSamples[kPendingSamples];
static_assert(std::atomic<uint64_t>::is_always_lock_free, "signal handlers need lock-free atomics");

std::atomic<vlSampleTimerHandler> gSampleTimerHandler{nullptr};
std::atomic<vlPointerMovedHandler> gPointerMovedHandler{nullptr};

// Records `token` as pending; false when it already was or the table is
// full (the caller then carries the token in its message alone).
bool AddPendingSample(uint64_t token, bool *alreadyPending)
{
    *alreadyPending = false;
    for (auto &entry : gPendingSamples) {
        if (entry.load() == token) {
            *alreadyPending = true;
            return false;
        }
    }
    for (auto &entry : gPendingSamples) {
        uint64_t expected = 0;
        if (entry.compare_exchange_strong(expected, token))
            return true;
        if (expected == token) {
            *alreadyPending = true;
            return false;
        }
    }
    return false;
}

void HandleSampleToken(uint64_t token)
{
    vlSampleTimerHandler handler = gSampleTimerHandler.load();
    if (handler && token)
        handler(token);
}

void TakePendingSamples()
{
    for (auto &entry : gPendingSamples) {
        uint64_t token = entry.exchange(0);
        if (token)
            HandleSampleToken(token);
    }
}

void ApplyMessage(const vlWakeMessage &msg)
{
    switch (msg.kind) {
    case WAKE_TIMER:
        MarkTimerFired(msg.value);
        break;
    case WAKE_SAMPLE_TIMER: {
        // A token that is in the pending table is handled by the sweep
        // below; only one that did not fit there is handled from here.
        bool pending = false;
        for (auto &entry : gPendingSamples)
            if (entry.load() == msg.value)
                pending = true;
        if (!pending)
            HandleSampleToken(msg.value);
        break;
    }
    case WAKE_POINTER: {
        vlPointerMovedHandler handler = gPointerMovedHandler.load();
        if (handler)
            handler();
        break;
    }
    default:
        break;
    }
}

int SetNonBlockingCloseOnExec(int fd)
{
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl | O_NONBLOCK) < 0)
        return -1;
    int fdfl = fcntl(fd, F_GETFD);
    if (fdfl < 0 || fcntl(fd, F_SETFD, fdfl | FD_CLOEXEC) < 0)
        return -1;
    return 0;
}

} // namespace

vlErrorCode CreateWakePipe()
{
    if (gWakePipeRead.load() >= 0)
        return 0;
    int fds[2];
    if (pipe(fds) != 0)
        return ERR_PIPE;
    // Non-blocking: a writer never stalls on a full pipe, and the drain
    // stops when the pipe is empty. Close-on-exec: started programs must
    // not inherit the pipe.
    if (SetNonBlockingCloseOnExec(fds[0]) != 0 || SetNonBlockingCloseOnExec(fds[1]) != 0) {
        close(fds[0]);
        close(fds[1]);
        return ERR_PIPE;
    }
    gWakePipeRead.store(fds[0]);
    gWakePipeWrite.store(fds[1]);
    return 0;
}

vlErrorCode InstallTimerSignalHandlers()
{
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    // SA_RESTART: the timer signals arrive often; system calls that they
    // interrupt are restarted where the kernel can do so.
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sa.sa_sigaction = OnTimerSignal;
    if (sigaction(SIGRTMIN, &sa, nullptr) != 0)
        return ERR_SIGNAL;
    sa.sa_sigaction = OnSampleTimerSignal;
    if (sigaction(SIGRTMIN + 1, &sa, nullptr) != 0)
        return ERR_SIGNAL;
    return 0;
}

vlErrorCode PrepareWakeups()
{
    static std::atomic<bool> prepared{false};
    if (prepared.load())
        return 0;
    vlErrorCode e = CreateWakePipe();
    if (e != 0)
        return e;
    e = InstallTimerSignalHandlers();
    if (e != 0)
        return e;
    prepared.store(true);
    return 0;
}

bool WriteWakeMessage(int32_t kind, uint64_t value)
{
    int fd = gWakePipeWrite.load();
    if (fd < 0)
        return false;
    vlWakeMessage msg{kind, 0, value};
    int savedErrno = errno; // handlers must leave errno as they found it
    ssize_t n;
    do {
        n = write(fd, &msg, sizeof msg);
    } while (n < 0 && errno == EINTR);
    errno = savedErrno;
    return n == static_cast<ssize_t>(sizeof msg);
}

void WakeMainThread()
{
    WriteWakeMessage(WAKE_ONLY, 0);
}

void OnTimerSignal(int, siginfo_t *info, void *)
{
    // Only our own timers' expiries count: a signal queued by another
    // process carries a value that must not be trusted.
    if (info->si_code != SI_TIMER)
        return;
    uint64_t token = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(info->si_value.sival_ptr));
    if (MarkTimerSlotPending(token) && !WriteWakeMessage(WAKE_TIMER, token))
        gWakeLost.store(1);
}

void OnSampleTimerSignal(int, siginfo_t *info, void *)
{
    if (info->si_code != SI_TIMER)
        return;
    uint64_t token = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(info->si_value.sival_ptr));
    if (!token)
        return;
    bool alreadyPending = false;
    AddPendingSample(token, &alreadyPending);
    if (alreadyPending)
        return;
    if (!WriteWakeMessage(WAKE_SAMPLE_TIMER, token))
        gWakeLost.store(1);
}

void SetSampleTimerHandler(vlSampleTimerHandler handler)
{
    gSampleTimerHandler.store(handler);
}

void SetPointerMovedHandler(vlPointerMovedHandler handler)
{
    gPointerMovedHandler.store(handler);
}

void DrainWakePipe()
{
    int fd = gWakePipeRead.load();
    if (fd < 0)
        return;
    vlWakeMessage batch[64];
    for (;;) {
        ssize_t n = read(fd, batch, sizeof batch);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Writers put whole messages into the pipe, so reads return whole
        // messages; a stray partial tail is ignored.
        size_t count = static_cast<size_t>(n) / sizeof(vlWakeMessage);
        for (size_t i = 0; i < count; i++)
            ApplyMessage(batch[i]);
        if (static_cast<size_t>(n) < sizeof batch)
            break;
    }
    if (gWakeLost.exchange(0))
        MarkAllPendingTimersFired();
    TakePendingSamples();
}

int32_t WaitForWakeup(vlVmState *, int32_t)
{
    if (gPumpOutOfTime) {
        gPumpOutOfTime = 0;
        return 0;
    }
    // Events already in Xlib's queue would never make the connection
    // readable again: the pump handles them first. Until a pump is
    // installed nothing would ever read them, so they are dropped.
    if (gXDisplay) {
        if (!IsXEventPumpInstalled())
            DropXEvents();
        else if (QueuedXEvents() > 0)
            return 0;
    }
    int pipeFd = gWakePipeRead.load();
    int xFd = gXConnectionFd;
    if (pipeFd < 0 && xFd < 0)
        return 0; // nothing could ever wake us
    // poll() rather than select(): descriptors above FD_SETSIZE would
    // overrun an fd_set.
    pollfd fds[2];
    nfds_t count = 0;
    int pipeIndex = -1;
    if (xFd >= 0)
        fds[count++] = {xFd, POLLIN, 0};
    if (pipeFd >= 0) {
        pipeIndex = static_cast<int>(count);
        fds[count++] = {pipeFd, POLLIN, 0};
    }
    int rc;
    do {
        rc = poll(fds, count, -1);
    } while (rc < 0 && errno == EINTR);
    if (rc > 0 && xFd >= 0 && fds[0].revents && gXDisplay && !IsXEventPumpInstalled())
        DropXEvents();
    if (rc <= 0 || pipeIndex < 0 || !(fds[pipeIndex].revents & POLLIN))
        return 0; // X input is handled by the caller's next pump
    DrainWakePipe();
    return 0;
}

void SleepMilliseconds(int32_t ms)
{
    if (ms <= 0)
        return;
    // Whole seconds first, then the rest, each resumed with the time left
    // when a signal (such as a timer's) interrupts it.
    timespec parts[2] = {{ms / 1000, 0}, {0, static_cast<long>(ms % 1000) * 1000000L}};
    for (timespec req : parts) {
        if (req.tv_sec == 0 && req.tv_nsec == 0)
            continue;
        timespec rem{};
        while (nanosleep(&req, &rem) != 0 && errno == EINTR)
            req = rem;
    }
}
