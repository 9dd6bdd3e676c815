// A small program that shows the player's foundation at work: output
// through the log, a managed worker thread with its start handshake, and a
// Latin-1 text converted to UTF-8 for the terminal.
#include <cstdio>

#include "platform/linux/log.h"
#include "platform/linux/memory.h"
#include "platform/linux/mutex.h"
#include "platform/linux/thread.h"
#include "platform/linux/thread_signal.h"
#include "runtime/core/latin1.h"

namespace {

struct Job {
    vlMutex *mutex;
    vlSignal *wake; // owner -> worker: work to do, or stop
    vlSignal *done; // worker -> owner: the work is done
    int squares[5];
};

// Does one piece of work per wake-up until asked to stop, then waits to be
// allowed to exit.
void *Worker(void *arg)
{
    vlThread *self = GetThreadStartArg(arg, nullptr);
    Job *job = static_cast<Job *>(GetThreadUserData(self));
    ReportThreadStarted(self);

    LockMutex(job->mutex);
    for (;;) {
        WaitSignal(job->wake, job->mutex, self);
        if (IsThreadStopRequested(self))
            break;
        for (int i = 0; i < 5; i++)
            job->squares[i] = (i + 1) * (i + 1);
        SetSignal(job->done);
    }
    UnlockMutex(job->mutex);

    WaitForThreadExit(self);
    return ReportThreadResult(self, 0);
}

} // namespace

int main()
{
    LogPrintf("Vallorium foundation demo\n");

    Job job{};
    job.mutex = NewMutex();
    job.wake = NewSignal();
    job.done = NewSignal();
    if (!job.mutex || !job.wake || !job.done) {
        LogPrintf("out of memory\n");
        return 1;
    }
    vlThread *worker = NewThread("demo worker", Worker, &job, 0, 0, 0);
    if (!worker) {
        LogPrintf("worker thread did not start\n");
        return 1;
    }
    LogPrintf("worker thread started\n");

    LockMutex(job.mutex);
    SetSignal(job.wake);
    WaitSignal(job.done, job.mutex, nullptr);
    RequestThreadStop(worker);
    SetSignal(job.wake);
    UnlockMutex(job.mutex);
    FreeThread(worker);
    LogPrintf("worker computed:");
    for (int v : job.squares)
        LogPrintf(" %d", v);
    LogPrintf("\n");
    FreeSignal(job.wake);
    FreeSignal(job.done);
    FreeMutex(job.mutex);

    char latin1[] = "CAF\xC9 \xC0 LA CR\xC8ME";
    char *utf8 = Latin1ToUtf8(latin1);
    char *lower = Latin1ToUtf8(LowerCaseInPlace(latin1));
    if (!utf8 || !lower) {
        LogPrintf("out of memory\n");
        return 1;
    }
    LogPrintf("Latin-1 to UTF-8: %s -> %s\n", utf8, lower);
    FreeMemory(utf8);
    FreeMemory(lower);
    std::fflush(stdout);
    return 0;
}
