// Opening and closing a machine: what it holds, its byte count, failures
// while opening, and the finalisers run while closing.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/vm/tests/vm_test_util.h"
#include "runtime/vm/vm_call.h"
#include "runtime/vm/vm_function.h"
#include "runtime/vm/vm_string.h"
#include "runtime/vm/vm_table.h"
#include "runtime/vm/vm_tagmethods.h"

namespace {

// What a fresh machine must hold, from the record sizes.
uint64_t ExpectedOpenBytes() {
    uint64_t bytes = sizeof(vlVmState) + sizeof(vlVmGlobalState);
    bytes += 45 * sizeof(vlVmValue) + 8 * sizeof(vlVmCallInfo);
    bytes += sizeof(vlVmTable);                                   // default metatable, no slots
    // The 16 nodes here and in the registry correspond to nodeLog2 = 4, which FreshMachine checks.
    bytes += sizeof(vlVmTable) + 16 * sizeof(vlVmNode);           // globals
    bytes += sizeof(vlVmTable) + 4 * sizeof(vlVmValue) + 16 * sizeof(vlVmNode);  // registry
    bytes += 32 * sizeof(vlVmGcHeader *);                         // string buckets
    // Strings are sized from the offset of bytes, not from sizeof, because the text begins there
    // and padding at the record's end is not part of the block. A name of 7 characters adds 8
    // bytes, counting its NUL.
    for (const char *name : kVmTagMethodNames) bytes += offsetof(vlVmString, bytes) + std::strlen(name) + 1;
    bytes += offsetof(vlVmString, bytes) + std::strlen("not enough memory") + 1;
    return bytes;
}

TEST(VmState, FreshMachine) {
    uint64_t live = VmLiveBlockBytes();
    vlVmState *state = VmOpen();
    ASSERT_NE(state, nullptr);
    vlVmGlobalState *g = state->global;
    EXPECT_EQ(g->bytesInUse, ExpectedOpenBytes());
    EXPECT_EQ(VmLiveBlockBytes() - live, g->bytesInUse) << "the count matches the allocator";
    EXPECT_EQ(g->gcThreshold, 4 * g->bytesInUse);
    EXPECT_EQ(g->mainState, state);
    // The out-of-memory message is one of these, which leaves 23 for the tag method names.
    EXPECT_EQ(g->stringCount, 24u);
    EXPECT_EQ(state->stackSize, 45);
    EXPECT_EQ(state->stackLimit, state->stack + 39);
    EXPECT_EQ(state->callRecordCount, 8);
    EXPECT_EQ(state->callRecordsEnd, state->callRecords + 8);
    EXPECT_EQ(state->currentCall, state->callRecords);
    EXPECT_EQ(state->currentCall->status, VM_CI_NATIVE);
    EXPECT_EQ(state->base, state->stack + 1);
    EXPECT_EQ(state->top, state->stack + 1);
    // Slot 0 holds nil and base is slot 1, so this top is slot 21, below the limit at slot 39. The
    // 6 slots from there to the end of the 45 are the spare.
    EXPECT_EQ(state->currentCall->top, state->base + 20);
    EXPECT_EQ(state->stack[0].type, VM_TNIL);
    EXPECT_EQ(state->hooksAllowed, 1);
    EXPECT_EQ(state->errorJump, nullptr);

    vlVmTable *meta = VmDefaultMetatable(state);
    EXPECT_EQ(meta->metatable, meta);
    // A table without node slots points at the global state's shared empty node, so
    // ExpectedOpenBytes counts only the record for it.
    EXPECT_EQ(meta->nodes, &g->emptyNode);
    EXPECT_EQ(meta->arraySize, 0);
    ASSERT_EQ(state->globals.type, VM_TTABLE);
    EXPECT_EQ(VmTableOf(&state->globals)->nodeLog2, 4);
    EXPECT_EQ(VmTableOf(&state->globals)->metatable, meta);
    ASSERT_EQ(g->registry.type, VM_TTABLE);
    EXPECT_EQ(VmTableOf(&g->registry)->arraySize, 4);
    EXPECT_EQ(VmTableOf(&g->registry)->nodeLog2, 4);
    for (int i = 0; i < VM_TM_COUNT; i++) {
        EXPECT_STREQ(g->tagMethodNames[i]->bytes, kVmTagMethodNames[i]);
        EXPECT_TRUE(g->tagMethodNames[i]->header.marks & VM_MARK_FIXED);
    }
    // Interning and creating a table can raise an error, and errorJump is null outside a protected
    // call, so both run under Protected.
    EXPECT_EQ(vmtest::Protected(state, [&] {
        EXPECT_TRUE(VmInternText(state, "not enough memory")->header.marks & VM_MARK_FIXED);
        EXPECT_EQ(VmCreateTable(state, 0, 0)->metatable, meta) << "new tables get the default metatable";
    }), 0);
    VmClose(state);
    EXPECT_EQ(VmLiveBlockBytes(), live) << "closing leaves nothing behind";
}

TEST(VmState, CountStaysExactThroughUse) {
    uint64_t live = VmLiveBlockBytes();
    vlVmState *state = VmOpen();
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(vmtest::Protected(state, [&] {
        vlVmTable *t = VmCreateTable(state, 0, 0);
        for (int i = 0; i < 2000; i++) {
            VmSetNumber(VmTableSetInt(state, t, i), i);
            VmSetNumber(VmTableSetStr(state, t, VmInternText(state, std::to_string(i).c_str())), i);
            // True at 0, 97 and so on up to 1940: the count is compared 21 times while the table
            // and the set of strings are still growing, so a drift shows up near the step that
            // caused it.
            if (i % 97 == 0) {
                ASSERT_EQ(VmLiveBlockBytes() - live, state->global->bytesInUse) << i;
            }
        }
        VmNewUserdataBlock(state, 100);
        VmNewNativeClosure(state, 3);
        VmNewPrototype(state);
        VmGrowStack(state, 500);
        VmReallocCallInfo(state, 64);
        EXPECT_EQ(VmLiveBlockBytes() - live, state->global->bytesInUse);
    }), 0);
    VmClose(state);
    EXPECT_EQ(VmLiveBlockBytes(), live);
}

TEST(VmState, OpenFailsCleanlyAtEveryAllocation) {
    uint64_t live = VmLiveBlockBytes();
    int failures = 0;
    // Each round moves the failing allocation one further along, and the first round in which
    // VmOpen succeeds ends the loop. 200 is only an upper bound.
    for (int64_t n = 0; n < 200; n++) {
        VmSetAllocFailCountdown(n);
        vlVmState *state = VmOpen();
        // Switched off before anything else runs, so the injected failure can hit only VmOpen.
        VmSetAllocFailCountdown(-1);
        EXPECT_EQ(VmLiveBlockBytes(), live + (state ? state->global->bytesInUse : 0)) << n;
        if (state == nullptr) {
            failures++;
            continue;
        }
        VmClose(state);
        EXPECT_EQ(VmLiveBlockBytes(), live);
        break;
    }
    // Guards against an empty test: if the countdown had no effect, the first round would succeed
    // and failures would stay 0.
    EXPECT_GT(failures, 20) << "every allocation of the opening was tried";
}

int32_t gFinalised = 0;

int32_t CountingFinaliser(vlVmState *) {
    gFinalised++;
    return 0;
}

int32_t FailingFinaliser(vlVmState *state) {
    // Counted before raising, because RaiseError does not come back; the failing call is therefore
    // part of the total.
    gFinalised++;
    RaiseError(state, ERR_MEM);
}

TEST(VmState, CloseRunsEveryFinaliserDespiteErrors) {
    uint64_t live = VmLiveBlockBytes();
    vlVmState *state = VmOpen();
    ASSERT_NE(state, nullptr);
    gFinalised = 0;
    ASSERT_EQ(vmtest::Protected(state, [&] {
        vlVmTable *good = VmCreateTable(state, 0, 0);
        vlVmTable *bad = VmCreateTable(state, 0, 0);
        vlVmClosure *c1 = VmNewNativeClosure(state, 0);
        c1->native.function = CountingFinaliser;
        vlVmClosure *c2 = VmNewNativeClosure(state, 0);
        c2->native.function = FailingFinaliser;
        // A finaliser is found through the userdata's metatable, under the GC tag method name, so
        // the blocks below need only their metatable set.
        VmSetClosure(VmTableSetStr(state, good, state->global->tagMethodNames[VM_TM_GC]), c1);
        VmSetClosure(VmTableSetStr(state, bad, state->global->tagMethodNames[VM_TM_GC]), c2);
        // Userdata with a failing finaliser between ones with working ones.
        for (int i = 0; i < 5; i++) VmNewUserdataBlock(state, 8)->metatable = (i == 2 ? bad : good);
        VmNewUserdataBlock(state, 8);  // no finaliser
    }), 0);
    VmClose(state);
    // Four working finalisers and the failing one make 5; the sixth block adds nothing. The
    // failing block is the middle of the five, so a close that stopped at its error would reach
    // only 3 from either end.
    EXPECT_EQ(gFinalised, 5);
    EXPECT_EQ(VmLiveBlockBytes(), live);
}

}  // namespace
