// A script loop of 10^6 calls adding two numbers: through the test
// plug-in's command (GetArgNumber twice and VmPushNumber through the host's
// VM table) and through the math library's built-in Add, in the same loop.
// bench/plugins_vs_reference.sh prints the ratio built-in / plug-in.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "base/run_globals.h"
#include "libs/math/commands/math_library.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/plugins/plugin_manager.h"
#include "runtime/plugins/tests/support/plugin_folder.h"
#include "tools/vlasm/src/vlasm_run.h"

namespace {

// sum = 0; for i = 1 .. 10^6: sum = f(sum, i), with f fetched once before
// the loop by the header.
std::string Loop(const std::string &fetch) {
    return fetch +
           "  LOADK 0 #0\n"
           "  LOADK 1 #0\n"
           "  LOADK 2 #1000000\n"
           "  LOADK 3 #1\n"
           "  JMP @test\n"
           "body:\n"
           "  MOVE 5 4\n"
           "  MOVE 6 0\n"
           "  MOVE 7 1\n"
           "  CALL 5 3 2\n"
           "  MOVE 0 5\n"
           "test:\n"
           "  FORLOOP 1 @body\n"
           "  SETGLOBAL 0 \"sum\"\n"
           "  RETURN 0 1\n";
}

// One machine with the math library and the test plug-in's library.
vlVmState *Machine() {
    static vlVmState *state = [] {
        static PluginFolder folder;
        unsetenv("VL_TESTPLUGIN_LOG");
        folder.Install("testlib", "Testlib.vlp");
        gQuietFlag = 1;
        vlVmState *s = VmOpen();
        RegisterMathLibrary(s);
        ScanPlugins(folder.ProgramPath().c_str(), nullptr);
        SetupLoadedPlugins(s);
        return s;
    }();
    return state;
}

void RunLoop(benchmark::State &st, const std::string &fetch) {
    vlVmState *state = Machine();
    std::string error;
    std::unique_ptr<vlAsmFunction> main = VlasmParse(Loop(fetch), &error);
    if (!main) {
        st.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : st) {
        gStopFlag.store(0);
        if (VlasmRun(state, *main, "=bench") != 0 || VlasmGlobalText(state, "sum") != "500000500000") {
            st.SkipWithError("wrong result");
            break;
        }
    }
}

void BM_PluginAdd(benchmark::State &st) {
    RunLoop(st, "  GETGLOBAL 4 \"testlib\"\n  GETTABLE 4 4 \"add\"\n");
}

void BM_BuiltinAdd(benchmark::State &st) {
    RunLoop(st, "  GETGLOBAL 4 \"add\"\n");
}

BENCHMARK(BM_PluginAdd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuiltinAdd)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
