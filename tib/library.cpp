/*
 * Keeps one process-wide format table and set of options, filled on first use under a lock. The
 * atomic flag is stored last, so a thread that sees it set also sees the filled table. Clearing
 * the flag leaves both in place, but the next initialisation puts the default options back.
 */
#include "tib/library.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace tib {

namespace {

std::atomic<bool> gInitialised{false};
std::mutex gInitLock;
TibFormatHandler gTable[kFormatCount];
TibOptions gOptions;

}  // namespace

TibOptions DefaultOptions() { return TibOptions{0.2126f, 0.7152f, 0.0722f, 0, 0}; }

void EnsureInitialised() {
  if (gInitialised.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(gInitLock);
  // Another thread may have finished the work while this one waited.
  if (gInitialised.load(std::memory_order_relaxed)) return;
  for (int32_t i = 0; i < kFormatCount; i++) gTable[i] = kFormatHandlers[i];
  gOptions = DefaultOptions();
  gInitialised.store(true, std::memory_order_release);
}

void MarkUninitialised() { gInitialised.store(false, std::memory_order_release); }

const TibFormatHandler& FormatRow(int32_t format) { return gTable[format]; }

const TibOptions& CurrentOptions() { return gOptions; }

void SetOptions(const TibOptions& options) { gOptions = options; }

TibImageInfo SaverInfo(const TibImage* image, int32_t format) {
  TibImageInfo info = image->info;
  uint32_t loaded = info.loadedFormat;
  auto family = [](uint32_t f) { return f == TIB_FORMAT_CUR + 1 ? uint32_t(TIB_FORMAT_ICO + 1) : f; };
  // loadedFormat is a format number plus one, hence the shift.
  if (loaded != 0 && family(loaded) != family(uint32_t(format) + 1)) {
    info.compression = 0;
    info.subImageCount = 0;
    std::memset(info.formatData, 0, sizeof info.formatData);
  }
  return info;
}

}  // namespace tib
