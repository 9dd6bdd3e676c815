// The scan of a folder holding 50 copies of the test plug-in (load, check,
// InitPlugin, binding, then the release), against bare loops of dlopen, two
// dlsym and dlclose over the same files: one that holds all 50 open before
// closing them, as the scan does (the kernel's mapping work grows with the
// objects mapped), and one that closes each before the next.
// bench/plugins_vs_reference.sh prints the ratios bare loop / scan.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <string>
#include <vector>

#include "base/run_globals.h"
#include "runtime/plugins/plugin_manager.h"
#include "runtime/plugins/tests/support/plugin_folder.h"

namespace {

constexpr int kCopies = 50;

// The folder with the copies, made once.
const PluginFolder &Copies() {
    static PluginFolder *folder = [] {
        auto *f = new PluginFolder();
        unsetenv("VL_TESTPLUGIN_LOG");
        for (int i = 0; i < kCopies; i++) f->Install("anyname", "Scan" + std::to_string(100 + i) + ".vlp");
        return f;
    }();
    return *folder;
}

void BM_ScanPlugins(benchmark::State &state) {
    const PluginFolder &folder = Copies();
    gQuietFlag = 1;
    for (auto _ : state) {
        ScanPlugins(folder.ProgramPath().c_str(), nullptr);
        int loaded = 0;
        for (const vlPluginNode *n = gPluginList; n != nullptr; n = n->next) loaded += n->handle != nullptr;
        FreePlugins();
        if (loaded != kCopies) {
            state.SkipWithError("not every copy loaded");
            break;
        }
    }
}

std::vector<std::string> Paths() {
    const PluginFolder &folder = Copies();
    std::vector<std::string> paths;
    for (int i = 0; i < kCopies; i++) paths.push_back(folder.Path("Scan" + std::to_string(100 + i) + ".vlp"));
    return paths;
}

void *OpenAndLookUp(const std::string &path) {
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    benchmark::DoNotOptimize(dlsym(library, "InitPlugin"));
    benchmark::DoNotOptimize(dlsym(library, "ClosePlugin"));
    return library;
}

void BM_BareDlopenLoop(benchmark::State &state) {
    const std::vector<std::string> paths = Paths();
    std::vector<void *> libraries(paths.size());
    for (auto _ : state) {
        for (size_t i = 0; i < paths.size(); i++) libraries[i] = OpenAndLookUp(paths[i]);
        for (void *library : libraries) dlclose(library);
    }
}

void BM_BareDlopenLoopOneAtATime(benchmark::State &state) {
    const std::vector<std::string> paths = Paths();
    for (auto _ : state)
        for (const std::string &p : paths) dlclose(OpenAndLookUp(p));
}

BENCHMARK(BM_ScanPlugins)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareDlopenLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareDlopenLoopOneAtATime)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
