/*
 * Runs an assembled function on the virtual machine and turns the machine's globals into text.
 * Work that allocates VM objects or executes code sits in small body functions called through
 * VmProtectedCall, so an error raised inside comes back as a code; their arguments travel in a
 * struct behind a void pointer. Text listings are parsed first and then take the same path as
 * parsed ones. The command-line entry opens its own machine, may repeat the run on it, prints the
 * globals sorted by name and closes it.
 */
#include "tools/vlasm/src/vlasm_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "base/run_globals.h"
#include "player/player_libraries.h"
#include "runtime/core/cmdline.h"
#include "runtime/core/errors.h"
#include "runtime/vm/vm_call.h"
#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_execute.h"
#include "runtime/vm/vm_gc.h"
#include "runtime/vm/vm_string.h"
#include "runtime/vm/vm_table.h"
#include "tools/vlasm/src/vlasm_build.h"

namespace {

struct RunData {
    const vlAsmFunction *main;
    const char *sourceName;
};

// Builds the prototype, wraps it in a closure over the state's globals and calls it without
// arguments. It must run under VmProtectedCall, since it reports a failed call by raising.
void RunBody(vlVmState *state, void *userData) {
    RunData *d = static_cast<RunData *>(userData);
    vlVmString *source = VmInternText(state, d->sourceName);
    vlVmPrototype *p = VlasmBuildPrototype(state, *d->main, source);
    vlVmClosure *cl = VmNewScriptClosure(state, 0, &state->globals);
    cl->script.prototype = p;
    // The slot must be reserved before top is advanced onto it.
    VmCheckStackSpace(state, 1);
    vlVmValue *func = state->top++;
    VmSetClosure(func, cl);
    vlErrorCode code = VmDoCall(state, func, 0);
    // Raises the code again so that VmProtectedCall in VlasmRun returns it to the caller.
    if (code != 0) RaiseCommandError(state, code);
}

struct GlobalData {
    const char *name;
    vlVmNativeFunction function;
};

void SetGlobalBody(vlVmState *state, void *userData) {
    GlobalData *d = static_cast<GlobalData *>(userData);
    vlVmClosure *cl = VmNewNativeClosure(state, 0);
    cl->native.function = d->function;
    vlVmString *key = VmInternText(state, d->name);
    vlVmValue *slot = VmTableSetStr(state, VmTableOf(&state->globals), key);
    VmSetClosure(slot, cl);
}

// Writes a string in the quoted syntax the listing parser reads. Bytes of 128 and above are copied
// unchanged.
void AppendEscaped(std::string *out, const char *bytes, size_t length) {
    out->push_back('"');
    for (size_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '"' || c == '\\') {
            out->push_back('\\');
            out->push_back(static_cast<char>(c));
        } else if (c == '\n') {
            *out += "\\n";
        } else if (c < 32 || c == 127) {
            char buf[8];
            // Three digits are always written so that a digit following in the text is not read as
            // part of the escape: byte 7 before the character 1 becomes \0071.
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            *out += buf;
        } else {
            out->push_back(static_cast<char>(c));
        }
    }
    out->push_back('"');
}

}  // namespace

vlErrorCode VlasmRun(vlVmState *state, const vlAsmFunction &main, const char *sourceName) {
    // A chunk's main function has no upvalues: its closure gets none.
    if (main.upvalues != 0) return ERR_BADBYTECODE;
    RunData d{&main, sourceName};
    // The top is kept as an offset, not a pointer, because the stack may be moved when it grows
    // during the run. It is restored after success and failure alike.
    ptrdiff_t oldTop = state->top - state->stack;
    vlErrorCode code = VmProtectedCall(state, RunBody, &d, oldTop, 0);
    state->top = state->stack + oldTop;
    return code;
}

// error may be null. It receives parse messages only and is emptied when parsing succeeds; a
// failure while running shows in the returned code alone.
vlErrorCode VlasmRunText(vlVmState *state, const std::string &listing, std::string *error) {
    std::string message;
    std::unique_ptr<vlAsmFunction> main = VlasmParse(listing, &message);
    if (error) *error = message;
    if (!main) return ERR_SYNTAXERROR;
    return VlasmRun(state, *main, "=listing");
}

vlErrorCode VlasmSetGlobalFunction(vlVmState *state, const char *name, vlVmNativeFunction function) {
    GlobalData d{name, function};
    ptrdiff_t oldTop = state->top - state->stack;
    vlErrorCode code = VmProtectedCall(state, SetGlobalBody, &d, oldTop, 0);
    state->top = state->stack + oldTop;
    return code;
}

// Numbers and strings are shown by value, other types by their type name. The result is a copy
// that does not depend on the machine staying open.
std::string VlasmValueText(const vlVmValue *v) {
    char buf[64];
    switch (v->type) {
        case VM_TNIL: return "nil";
        case VM_TBOOLEAN: return v->value.boolean ? "true" : "false";
        case VM_TNUMBER:
            VmFormatNumber(v->value.number, buf);
            return buf;
        case VM_TSTRING: {
            std::string s;
            AppendEscaped(&s, VmStringBytes(VmStringOf(v)), VmStringOf(v)->length);
            return s;
        }
        default:
            return v->type >= 0 && v->type < VM_TYPE_NAME_COUNT ? kVmTypeNames[v->type] : "?";
    }
}

// Returns "nil" both for a missing name and for one whose value is nil.
std::string VlasmGlobalText(vlVmState *state, const char *name) {
    if (state->globals.type != VM_TTABLE) return "nil";
    const vlVmTable *g = VmTableOf(&state->globals);
    // A look-up must not create the name: compare against every string key.
    const size_t length = std::strlen(name);
    for (int32_t j = 0; j < VmTableNodeCount(g); j++) {
        const vlVmNode *n = &g->nodes[j];
        // The key of an entry set to nil may already be collected.
        if (n->value.type == VM_TNIL) continue;
        if (n->key.type == VM_TSTRING && VmStringOf(&n->key)->length == length &&
            std::memcmp(VmStringOf(&n->key)->bytes, name, length) == 0) {
            return VlasmValueText(&n->value);
        }
    }
    return "nil";
}

namespace {

// Sets every global that `before` (a copy of the globals' keys) lacks back
// to nil, then collects, so that the next run starts from the same machine.
void ForgetNewGlobals(vlVmState *state, const std::vector<vlVmValue> &before) {
    vlVmTable *g = VmTableOf(&state->globals);
    for (int32_t j = 0; j < VmTableNodeCount(g); j++) {
        vlVmNode *n = &g->nodes[j];
        if (n->value.type == VM_TNIL) continue;
        bool known = false;
        for (const vlVmValue &k : before) known = known || VmRawEqualValues(&k, &n->key);
        if (!known) VmSetNil(&n->value);
    }
    VmCollectGarbage(state);
}

}  // namespace

int VlasmRunMain(const vlAsmFunction &main, const char *sourceName, bool timed, int32_t runs) {
    vlVmState *state = VmOpen();
    if (!state) {
        std::fprintf(stderr, "vlasm: cannot open a virtual machine\n");
        return 1;
    }
    // The listing may call every command of the player's libraries.
    InstallPlayerLibraries();
    vlErrorCode registered = RegisterCommandLibraries(state);
    if (registered != 0) {
        char message[1200];
        ErrorMessageText(registered, message, sizeof message);
        std::fprintf(stderr, "vlasm: cannot register the command libraries: %s\n", message);
        VmClose(state);
        return 1;
    }
    // Repeated runs share the machine; what a run adds to the globals is
    // dropped before the next one.
    std::vector<vlVmValue> before;
    const vlVmTable *table = VmTableOf(&state->globals);
    for (int32_t j = 0; j < VmTableNodeCount(table); j++) {
        if (table->nodes[j].value.type != VM_TNIL) before.push_back(table->nodes[j].key);
    }
    std::string source = std::string("@") + sourceName;
    vlErrorCode code = 0;
    for (int32_t run = 0; run < runs; run++) {
        // Cleaning up before a run rather than after it leaves the last run's globals in place for
        // printing, and keeps the collection out of the measured time.
        if (run > 0) ForgetNewGlobals(state, before);
        // These two live outside the machine, so a value left by an earlier run would carry over
        // into the next.
        gStopFlag.store(0);
        gGosubDepth = 0;
        const auto start = std::chrono::steady_clock::now();
        code = VlasmRun(state, main, source.c_str());
        const auto end = std::chrono::steady_clock::now();
        if (timed) {
            std::fprintf(stderr, "time: %.3f ms\n", std::chrono::duration<double, std::milli>(end - start).count());
        }
    }

    // Collected as text and sorted because node order follows the hash table, not the names. This
    // happens even if the run failed. Globals go to stdout while times and errors go to stderr, so
    // the dump can be compared on its own.
    std::vector<std::pair<std::string, std::string>> globals;
    const vlVmTable *g = VmTableOf(&state->globals);
    for (int32_t j = 0; j < VmTableNodeCount(g); j++) {
        const vlVmNode *n = &g->nodes[j];
        if (n->key.type == VM_TSTRING && n->value.type != VM_TNIL) {
            globals.emplace_back(std::string(VmStringOf(&n->key)->bytes, VmStringOf(&n->key)->length),
                                 VlasmValueText(&n->value));
        }
    }
    std::sort(globals.begin(), globals.end());
    for (const auto &kv : globals) std::printf("%s = %s\n", kv.first.c_str(), kv.second.c_str());

    // code is the result of the last run; with runs at 0 or below nothing was executed and it is
    // still 0.
    if (code != 0) {
        char message[1200];
        ErrorMessageText(code, message, sizeof message);
        std::fprintf(stderr, "vlasm: error %d: %s\n", static_cast<int>(code), message);
    }
    VmClose(state);
    return code != 0 ? 1 : 0;
}
