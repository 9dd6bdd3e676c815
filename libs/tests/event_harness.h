// What the event library's tests share: one machine with the event library
// registered beside string, math and system; assembled handler functions;
// InstallEventHandler, WaitEvent and CheckEvent called from C++; the event
// table they return; and fake displays served through the display services.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "libs/event/event_buttons.h"
#include "libs/event/event_dispatch.h"
#include "libs/event/event_display.h"
#include "libs/event/event_handlers.h"
#include "libs/event/event_intervals.h"
#include "libs/event/event_library.h"
#include "libs/event/event_message.h"
#include "libs/event/event_queue.h"
#include "libs/network/network_library.h"
#include "libs/tests/command_harness.h"
#include "libs/tests/fake_display.h"
#include "base/run_globals.h"
#include "runtime/core/runtime_tags.h"
#include "platform/linux/event_hooks.h"
#include "tools/vlasm/src/vlasm_run.h"

namespace evtest {

inline vlVmState *Machine() {
    static vlVmState *state = [] {
        vlVmState *s = libtest::Machine();
        InitRuntimeSupport();
        RegisterEventLibrary(s);
        RegisterNetworkLibrary(s);
        gEventHooks.ServiceEvents = ServiceEvents;
        gEventHooks.WaitForEvent = WaitForEvent;
        gEventHooks.AddInterval = AddInterval;
        gEventHooks.RemoveInterval = RemoveInterval;
        return s;
    }();
    return state;
}

// Runs a listing in the machine: its code usually defines global functions.
inline void Run(const std::string &listing) {
    std::string error;
    gStopFlag = 0;
    ASSERT_EQ(VlasmRunText(Machine(), listing, &error), 0) << error;
}

// Global functions most tests use:
//   record(t)   stores t in the global "msg", counts calls in "calls" and
//               returns nothing
//   twice(t)    stores t in "msg" and returns 7 and "x"
//   ender(t)    calls End
//   failer(t)   calls Error("boom")
//   waiter(t)   calls WaitEvent and stores its error in "waited"
inline void DefineHandlers() {
    Run(R"vls(
  CLOSURE 0 0
  SETGLOBAL 0 "record"
  CLOSURE 0 1
  SETGLOBAL 0 "twice"
  CLOSURE 0 2
  SETGLOBAL 0 "ender"
  CLOSURE 0 3
  SETGLOBAL 0 "failer"
  CLOSURE 0 4
  SETGLOBAL 0 "waiter"
  LOADK 0 #0
  SETGLOBAL 0 "calls"
  RETURN 0 1
  .function record
    .params 1
    SETGLOBAL 0 "msg"
    GETGLOBAL 1 "calls"
    ADD 1 1 #1
    SETGLOBAL 1 "calls"
    RETURN 0 1
  .end
  .function twice
    .params 1
    SETGLOBAL 0 "msg"
    LOADK 1 #7
    LOADK 2 "x"
    RETURN 1 3
  .end
  .function ender
    .params 1
    GETGLOBAL 1 "end"
    CALL 1 1 1
    RETURN 0 1
  .end
  .function failer
    .params 1
    GETGLOBAL 1 "error"
    LOADK 2 "boom"
    CALL 1 2 1
    RETURN 0 1
  .end
  .function waiter
    .params 1
    GETGLOBAL 1 "exitonerror"
    LOADK 2 #0
    CALL 1 2 1
    GETGLOBAL 1 "waitevent"
    CALL 1 1 1
    GETGLOBAL 1 "getlasterror"
    CALL 1 1 2
    SETGLOBAL 1 "waited"
    GETGLOBAL 1 "exitonerror"
    LOADK 2 #1
    CALL 1 2 1
    RETURN 0 1
  .end
)vls");
}

// Runs `body` (a main function's code without its RETURN) with exit on
// error: its error code.
inline int32_t Script(const std::string &body) {
    std::string error;
    gStopFlag = 0;
    gExitOnErrorFlag = 1;
    const int32_t e = VlasmRunText(Machine(), body + "  RETURN 0 1\n", &error);
    EXPECT_NE(e, ERR_SYNTAXERROR) << error;
    return e;
}

inline std::string Global(const char *name) { return VlasmGlobalText(Machine(), name); }

// A registry reference to the global function `name`.
inline int32_t FunctionRef(const char *name) {
    vlVmState *s = Machine();
    VmPushString(s, name);
    VmGetTable(s, VM_GLOBALS_INDEX);
    return VmRef(s, VM_REGISTRY_INDEX);
}

// Field `field` of the global table `table` as listing text.
inline std::string Field(const char *table, const char *field) {
    vlVmState *s = Machine();
    VmPushString(s, table);
    VmGetTable(s, VM_GLOBALS_INDEX);
    if (VmType(s, -1) != VM_TTABLE) {
        VmSetTop(s, -2);
        return "<no table>";
    }
    VmPushString(s, field);
    VmGetTable(s, -2);
    std::string text = VlasmValueText(s->top - 1);
    VmSetTop(s, -3);
    return text;
}

// Byte string of a string field (NULs kept).
inline std::string Bytes(const char *table, const char *field) {
    vlVmState *s = Machine();
    VmPushString(s, table);
    VmGetTable(s, VM_GLOBALS_INDEX);
    VmPushString(s, field);
    VmGetTable(s, -2);
    std::string text = VmType(s, -1) == VM_TSTRING ? std::string(VmToString(s, -1), VmStringLength(s, -1)) : "";
    VmSetTop(s, -3);
    return text;
}

// InstallEventHandler({name = global function or number ...}[, userdata]).
// A value that starts with a digit is passed as a number (removal), one
// that starts with a quotation mark as a string. Names are lower-cased as
// the compiler writes a script's field names.
inline int32_t Install(const std::vector<std::pair<std::string, std::string>> &handlers,
                       const libtest::Value *userdata = nullptr) {
    vlVmState *s = Machine();
    const int32_t base = VmGetTop(s);
    libtest::PushCommand(s, "installeventhandler");
    VmNewTable(s);
    for (const auto &h : handlers) {
        std::string key = h.first;
        for (char &c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        VmPushString(s, key.c_str());
        if (!h.second.empty() && h.second[0] >= '0' && h.second[0] <= '9') {
            VmPushNumber(s, std::stod(h.second));
        } else if (!h.second.empty() && h.second[0] == '"') {
            VmPushString(s, h.second.substr(1).c_str());
        } else {
            VmPushString(s, h.second.c_str());
            VmGetTable(s, VM_GLOBALS_INDEX);
        }
        VmSetTable(s, -3);
    }
    if (userdata != nullptr) libtest::PushValue(s, *userdata);
    gStopFlag = 0;
    const int32_t e = VmPCall(s, VmGetTop(s) - base - 1, 0, 0);
    VmSetTop(s, base);
    return e;
}

// The table WaitEvent and CheckEvent return.
struct EventTable {
    int32_t error = 0;
    double triggered = -1;
    double nresults = -1;
    std::string action;
    std::string id;  // listing text of the id field
    std::vector<std::string> results;
};

inline EventTable Wait(bool block) {
    vlVmState *s = Machine();
    const int32_t base = VmGetTop(s);
    libtest::PushCommand(s, block ? "waitevent" : "checkevent");
    gStopFlag = 0;
    EventTable t;
    t.error = VmPCall(s, 0, 1, 0);
    if (t.error == 0 && VmType(s, -1) == VM_TTABLE) {
        const int32_t table = VmGetTop(s);
        auto field = [&](const char *name) {
            VmPushString(s, name);
            VmGetTable(s, table);
        };
        field("triggered");
        t.triggered = VmToNumber(s, -1);
        field("nresults");
        t.nresults = VmToNumber(s, -1);
        field("action");
        t.action = VmToString(s, -1) ? VmToString(s, -1) : "<nil>";
        field("id");
        t.id = VlasmValueText((s->top - 1));
        field("results");
        if (VmType(s, -1) == VM_TTABLE) {
            for (int32_t i = 0; i < static_cast<int32_t>(t.nresults); i++) {
                VmRawGetIndex(s, -1, i);
                t.results.push_back(VlasmValueText((s->top - 1)));
                VmSetTop(s, -2);
            }
        }
    }
    VmSetTop(s, base);
    return t;
}

// Starts every test from an empty queue and a new dispatch cycle.
inline void ResetEvents() {
    Machine();
    RemoveQueuedEvents(Machine(), -1, 1);
    BreakEventCycle();
    gEventTimeout = 1500;
}

}  // namespace evtest
