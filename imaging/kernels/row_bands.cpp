// The helper-thread pool of the row bands: a queue of bands under one
// mutex, helpers that take bands from its front, and callers that wait for
// their own bands (running those still queued themselves).
#include "imaging/kernels/row_bands.h"

#include <csignal>
#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <vector>

namespace {

struct BandJob {
    vlBandCall call;
    const void *fn;
    int32_t left;  // bands not finished (under the pool's mutex)
};

struct Band {
    BandJob *job;
    int32_t begin, end;
};

class Pool {
public:
    ~Pool() { Stop(); }

    void Run(int32_t first, int32_t last, int32_t bands, vlBandCall call, const void *fn) {
        const int64_t rows = static_cast<int64_t>(last) - first;
        auto bandBegin = [&](int32_t b) { return static_cast<int32_t>(first + rows * b / bands); };
        BandJob job{call, fn, bands - 1};
        bool helped;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            StartHelpers();
            helped = !helpers_.empty();
            if (helped) {
                for (int32_t b = 1; b < bands; b++) queue_.push_back(Band{&job, bandBegin(b), bandBegin(b + 1)});
            }
        }
        if (!helped) {
            // No helper could be started: every band runs here.
            for (int32_t b = 0; b < bands; b++) call(fn, bandBegin(b), bandBegin(b + 1));
            return;
        }
        work_.notify_all();
        call(fn, first, bandBegin(1));
        std::unique_lock<std::mutex> lock(mutex_);
        while (job.left > 0) {
            Band band;
            if (TakeBandOf(&job, &band)) {
                lock.unlock();
                call(fn, band.begin, band.end);
                lock.lock();
                job.left--;
                continue;
            }
            done_.wait(lock);
        }
    }

    void Stop() {
        std::vector<std::thread> helpers;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            helpers.swap(helpers_);
        }
        work_.notify_all();
        for (std::thread &t : helpers) t.join();
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = false;
        startFailed_ = false;
        std::vector<Band>().swap(queue_);
    }

    int32_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int32_t>(helpers_.size());
    }

private:
    // Under the mutex. Helpers up to the thread limit less the caller.
    void StartHelpers() {
        const size_t wanted = static_cast<size_t>(KernelThreadLimit() - 1);
        while (helpers_.size() < wanted && !startFailed_) {
            try {
                helpers_.emplace_back([this] { Help(); });
            } catch (const std::system_error &) {
                startFailed_ = true;  // run with the helpers there are
            }
        }
    }

    // Under the mutex: takes a queued band of the job.
    bool TakeBandOf(const BandJob *job, Band *out) {
        for (size_t i = 0; i < queue_.size(); i++) {
            if (queue_[i].job != job) continue;
            *out = queue_[i];
            queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
        return false;
    }

    void Help() {
        // Signals are for the main thread.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, nothing left
            const Band band = queue_.front();
            queue_.erase(queue_.begin());
            lock.unlock();
            band.job->call(band.job->fn, band.begin, band.end);
            lock.lock();
            if (--band.job->left == 0) done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable work_;  // bands queued, or stopping
    std::condition_variable done_;  // a job's last band finished
    std::vector<Band> queue_;
    std::vector<std::thread> helpers_;
    bool stopping_ = false;
    bool startFailed_ = false;
};

Pool &ThePool() {
    static Pool pool;
    return pool;
}

}  // namespace

void RunBandsInPool(int32_t first, int32_t last, int32_t bands, vlBandCall call, const void *fn) {
    ThePool().Run(first, last, bands, call, fn);
}

void StopKernelThreads() { ThePool().Stop(); }

int32_t KernelThreadCount() { return ThePool().Count(); }
