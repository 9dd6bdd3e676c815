// assemble_chunk: assembles a listing with the test assembler (vlasm's
// parser and prototype builder) and writes it as a compiled chunk through
// the virtual machine's chunk writer. The build uses it for the demo applet.
//
//   assemble_chunk IN.vls OUT.vlb
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "runtime/vm/vm_call.h"
#include "runtime/vm/vm_chunk.h"
#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_function.h"
#include "runtime/vm/vm_state.h"
#include "runtime/vm/vm_string.h"
#include "tools/vlasm/src/vlasm_build.h"
#include "tools/vlasm/src/vlasm_listing.h"

namespace {

// Carries data in and out of the protected call, which passes just one pointer. The parsed
// function is borrowed and must outlive the call; the chunk bytes and the dump's result come back
// through the other fields.
struct Job {
    const vlAsmFunction *main;
    std::vector<unsigned char> chunk;
    int32_t code;
};

// The chunk writer may deliver the chunk in several pieces, so each is added at the end in the
// order it arrives; 0 reports success.
int32_t Collect(vlVmState *, const void *bytes, size_t size, void *data) {
    const unsigned char *b = static_cast<const unsigned char *>(bytes);
    static_cast<Job *>(data)->chunk.insert(static_cast<Job *>(data)->chunk.end(), b, b + size);
    return 0;
}

// Runs inside VmProtectedCall, so an error raised while building ends up as that call's result in
// main. The prototype is wrapped in a closure and pushed, because VmDumpFunction takes its
// function from the top of the stack.
void Build(vlVmState *state, void *data) {
    Job *job = static_cast<Job *>(data);
    vlVmPrototype *p = VlasmBuildPrototype(state, *job->main, VmInternText(state, "=listing"));
    vlVmClosure *c = VmNewScriptClosure(state, 0, &state->globals);
    c->script.prototype = p;
    VmCheckStackSpace(state, 1);
    VmSetClosure(state->top++, c);
    job->code = VmDumpFunction(state, -1, Collect, job);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: assemble_chunk IN.vls OUT.vlb\n");
        return 2;
    }
    std::string text;
    if (FILE *f = std::fopen(argv[1], "rb")) {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    } else {
        std::fprintf(stderr, "assemble_chunk: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string error;
    std::unique_ptr<vlAsmFunction> main = VlasmParse(text, &error);
    if (!main) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    vlVmState *state = VmOpen();
    if (!state) return 1;
    // The code starts at -1, so a Build that stops before the dump can't pass for a success.
    Job job{main.get(), {}, -1};
    vlErrorCode e = VmProtectedCall(state, Build, &job, state->top - state->stack, 0);
    // The virtual machine can close before the results are checked, as the chunk bytes live in the
    // job's own vector.
    VmClose(state);
    if (e || job.code != 0) {
        std::fprintf(stderr, "assemble_chunk: %s could not be written as a chunk (error %d)\n", argv[1],
                     e ? e : job.code);
        return 1;
    }
    FILE *out = std::fopen(argv[2], "wb");
    bool ok = out && std::fwrite(job.chunk.data(), 1, job.chunk.size(), out) == job.chunk.size();
    // Buffered bytes may reach the disk only on closing, so a failed fclose counts as a failed
    // write too.
    if (out && std::fclose(out) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "assemble_chunk: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
