/*
 * Drives the library's commands through one machine that is built on first use and kept for the
 * rest of the program. Run pushes a command and its arguments, makes a protected call and sorts
 * what comes back into a Result. A table result stays on the machine's stack, where TableNumber
 * and TableString read it until the next Run drops it. The output hooks hand out the same display
 * record that the tests inspect.
 */
#include "text/tests/support/text_commands.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "base/run_globals.h"
#include "imaging/draw_state.h"
#include "runtime/core/crc32.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_state.h"
#include "runtime/vm/vm_value.h"
#include "text/text_library.h"
#include "text/tests/support/text_test_support.h"

namespace texttest {

namespace {

vlDisplay *gDisplay = nullptr;

vlDisplay *CurrentTestDisplay() {
    return gDisplay;
}

void TestExtent(vlOutputExtent *extent) {
    *extent = {0, 0, gDisplay != nullptr ? gDisplay->width : 0, gDisplay != nullptr ? gDisplay->height : 0};
}

}  // namespace

vlDisplay *TestDisplay() {
    return gDisplay;
}

vlVmState *TextMachine() {
    // The initialiser runs once, so later calls get the same machine with whatever state earlier
    // tests left in it.
    static vlVmState *state = [] {
        Engines();
        vlVmState *s = VmOpen();
        InitCrcTable();
        gQuietFlag = 1;
        EXPECT_EQ(RegisterTextLibrary(s), 0);
        gDisplay = new vlDisplay{};
        gDisplay->width = 640;
        gDisplay->height = 480;
        gDisplay->marginRight = 639;
        static const vlOutputHooks hooks = {CurrentTestDisplay, TestExtent};
        SetOutputHooks(&hooks);
        return s;
    }();
    return state;
}

Result Run(const char *command, const std::vector<Arg> &args) {
    vlVmState *state = TextMachine();
    static int32_t base = -1;
    // Cuts the stack back to where the previous call began, which makes that call's tableIndex
    // stale. The -1 means no call has been made yet.
    if (base >= 0) VmSetTop(state, base);
    base = VmGetTop(state);
    std::string lower(command);
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    VmPushString(state, lower.c_str());
    VmGetTable(state, VM_GLOBALS_INDEX);
    EXPECT_EQ(VmType(state, -1), VM_TFUNCTION) << command;
    for (const Arg &a : args) {
        switch (a.kind) {
            case Arg::Nil: VmPushNil(state); break;
            case Arg::Number: VmPushNumber(state, a.number); break;
            case Arg::String: VmPushBytes(state, a.text.data(), a.text.size()); break;
            case Arg::Handle: VmPushLightUserdata(state, a.handle); break;
            case Arg::Table:
                VmNewTable(state);
                for (const auto &f : a.fields) {
                    VmPushString(state, f.first.c_str());
                    VmPushNumber(state, f.second);
                    VmSetTable(state, -3);
                }
                break;
        }
    }
    Result r;
    gStopFlag = 0;
    // The -1 keeps however many results the command returns.
    r.error = VmPCall(state, static_cast<int32_t>(args.size()), -1, 0);
    if (r.error != 0) {
        VmSetTop(state, base);
        return r;
    }
    // The results replace the function and its arguments, so with base 0 three results lie at
    // indexes 1 to 3.
    for (int32_t i = base + 1; i <= VmGetTop(state); i++) {
        const int32_t type = VmType(state, i);
        if (type == VM_TNUMBER) r.numbers.push_back(VmToNumber(state, i));
        if (type == VM_TLIGHTUSERDATA && r.handle == nullptr) r.handle = VmToUserdata(state, i);
        if (type == VM_TTABLE && r.tableIndex == 0) r.tableIndex = i;
    }
    return r;
}

double TableNumber(const Result &r, const char *field) {
    vlVmState *state = TextMachine();
    VmPushString(state, field);
    VmGetTable(state, r.tableIndex);
    const double v = VmToNumber(state, -1);
    // Drops only the value just read, so the table keeps its index for further reads.
    VmSetTop(state, VmGetTop(state) - 1);
    return v;
}

std::string TableString(int32_t table, const char *field) {
    vlVmState *state = TextMachine();
    VmPushString(state, field);
    VmGetTable(state, table);
    const char *s = VmToString(state, -1);
    // Copied before the value leaves the stack; a null becomes an empty string.
    std::string out = s != nullptr ? s : "";
    VmSetTop(state, VmGetTop(state) - 1);
    return out;
}

}  // namespace texttest
