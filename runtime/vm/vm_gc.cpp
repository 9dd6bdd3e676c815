// The collector: a stop-the-world mark and sweep over the machine's object
// lists, with weak tables and "__gc" finalisers for full userdata.
//
// Marking never allocates and never raises, so the marks are always cleared
// again by the sweep. Everything that may allocate or raise (shrinking the
// stack, the call records, the string table and the concat buffer; running
// finalisers) happens after the sweep.
#include "runtime/vm/vm_gc.h"

#include <cstring>

#include "runtime/vm/vm_call.h"
#include "runtime/vm/vm_function.h"
#include "runtime/vm/vm_string.h"
#include "runtime/vm/vm_table.h"
#include "runtime/vm/vm_tagmethods.h"

void VmFreeObject(vlVmState *state, vlVmGcHeader *object) {
    switch (object->type) {
        case VM_TSTRING: VmFreeString(state, reinterpret_cast<vlVmString *>(object)); break;
        case VM_TTABLE: VmFreeTable(state, reinterpret_cast<vlVmTable *>(object)); break;
        case VM_TFUNCTION: VmFreeClosure(state, reinterpret_cast<vlVmClosure *>(object)); break;
        case VM_TUSERDATA: VmFreeUserdata(state, reinterpret_cast<vlVmUserdata *>(object)); break;
        case VM_TTHREAD: VmFreeThread(state, reinterpret_cast<vlVmState *>(object)); break;
        case VM_TPROTO: VmFreePrototype(state, reinterpret_cast<vlVmPrototype *>(object)); break;
        case VM_TUPVALUE: VmFreeUpvalue(state, reinterpret_cast<vlVmUpvalue *>(object)); break;
        default: break;
    }
}

namespace {

constexpr uint8_t kDark = VM_MARK_MARKED | VM_MARK_FIXED;
constexpr uint8_t kWeakBits = VM_MARK_WEAKKEYS | VM_MARK_WEAKVALUES;

inline bool IsDark(const vlVmGcHeader *o) { return (o->marks & kDark) != 0; }

bool HasFinaliser(vlVmState *state, vlVmUserdata *u) {
    return VmCachedTagMethod(state, u->metatable, VM_TM_GC) != nullptr;
}

// The running collection: the gray list (marked, not yet traversed) and the
// weak tables found, by kind.
struct Collection {
    vlVmState *state;
    vlVmGcHeader *gray;
    vlVmTable *weak[4];  // indexed by the weak bits >> 1: 1 keys, 2 values, 3 both
    // Shrinking wanted by the traversal of the main state (done after the
    // sweep, when nothing is marked any more).
    int32_t shrinkCallRecords;
    int32_t shrinkStack;
};

vlVmGcHeader **GrayLink(vlVmGcHeader *o) {
    switch (o->type) {
        case VM_TTABLE: return &reinterpret_cast<vlVmTable *>(o)->gcLink;
        case VM_TFUNCTION: return &reinterpret_cast<vlVmClosure *>(o)->gcLink;
        case VM_TPROTO: return &reinterpret_cast<vlVmPrototype *>(o)->gcLink;
        default: return &reinterpret_cast<vlVmState *>(o)->gcLink;
    }
}

void MarkObject(Collection *c, vlVmGcHeader *o);

// A buffered string keeps the listed string of its bytes, as one object per
// byte sequence would: its canonical, or one found in the string table now
// (and remembered).
void MarkListedEqual(Collection *c, vlVmString *s) {
    vlVmString *listed = VmBufferedOf(s)->canonical;
    if (listed == nullptr) {
        listed = VmFindListedString(c->state->global, VmStringBytes(s), s->length, VmStringHash(s));
        if (listed == nullptr) return;
        VmSetCanonical(s, listed);
    }
    listed->header.marks |= VM_MARK_MARKED;
}

inline void MarkValue(Collection *c, const vlVmValue *v) {
    if (v->type >= VM_TSTRING && v->type <= VM_TUPVALUE) MarkObject(c, v->value.object);
}

void MarkObject(Collection *c, vlVmGcHeader *o) {
    if (o == nullptr || IsDark(o)) return;
    o->marks |= VM_MARK_MARKED;
    switch (o->type) {
        case VM_TSTRING:
            if (VmIsBufferedString(reinterpret_cast<vlVmString *>(o))) MarkListedEqual(c, reinterpret_cast<vlVmString *>(o));
            return;
        case VM_TUSERDATA:
            MarkObject(c, &reinterpret_cast<vlVmUserdata *>(o)->metatable->header);
            return;
        case VM_TUPVALUE:
            MarkValue(c, reinterpret_cast<vlVmUpvalue *>(o)->value);
            return;
        default:
            *GrayLink(o) = c->gray;
            c->gray = o;
            return;
    }
}

void TraverseTable(Collection *c, vlVmTable *t) {
    MarkObject(c, &t->metatable->header);
    uint8_t weak = 0;
    const vlVmValue *mode = VmCachedTagMethod(c->state, t->metatable, VM_TM_MODE);
    if (mode != nullptr && mode->type == VM_TSTRING) {
        const vlVmString *s = VmStringOf(mode);
        if (std::memchr(VmStringBytes(s), 'k', s->length) != nullptr) weak |= VM_MARK_WEAKKEYS;
        if (std::memchr(VmStringBytes(s), 'v', s->length) != nullptr) weak |= VM_MARK_WEAKVALUES;
    }
    t->header.marks = static_cast<uint8_t>((t->header.marks & ~kWeakBits) | weak);
    if (weak != 0) {
        t->gcLink = reinterpret_cast<vlVmGcHeader *>(c->weak[weak >> 1]);
        c->weak[weak >> 1] = t;
    }
    const bool weakKeys = (weak & VM_MARK_WEAKKEYS) != 0;
    const bool weakValues = (weak & VM_MARK_WEAKVALUES) != 0;
    // Strings are values, not objects that can go away: they are marked even
    // where the table holds its entries weakly, so an entry never points at
    // a freed string.
    for (int32_t i = 0; i < t->arraySize; i++) {
        const vlVmValue *v = &t->array[i];
        if (!weakValues || v->type == VM_TSTRING) MarkValue(c, v);
    }
    const int32_t count = VmTableNodeCount(t);
    for (int32_t i = 0; i < count; i++) {
        const vlVmNode *n = &t->nodes[i];
        if (n->value.type == VM_TNIL) continue;
        if (!weakKeys || n->key.type == VM_TSTRING) MarkValue(c, &n->key);
        if (!weakValues || n->value.type == VM_TSTRING) MarkValue(c, &n->value);
    }
}

void TraverseClosure(Collection *c, vlVmClosure *cl) {
    if (cl->isNative) {
        vlVmValue *up = VmNativeUpvalues(cl);
        for (int32_t i = 0; i < cl->upvalueCount; i++) MarkValue(c, &up[i]);
        return;
    }
    MarkObject(c, cl->script.prototype != nullptr ? &cl->script.prototype->header : nullptr);
    MarkValue(c, &cl->script.environment);
    vlVmUpvalue **ups = VmScriptUpvalues(cl);
    for (int32_t i = 0; i < cl->upvalueCount; i++) {
        vlVmUpvalue *u = ups[i];
        if (u == nullptr) continue;
        if (u->header.marks & VM_MARK_OPEN) {
            // Open: its slot belongs to a stack, which its thread marks;
            // marking it here as well keeps it right for any thread.
            if (u->value != &u->closed) MarkValue(c, u->value);
        } else {
            MarkObject(c, &u->header);
        }
    }
}

void TraversePrototype(Collection *c, vlVmPrototype *p) {
    if (p->source != nullptr) p->source->header.marks |= VM_MARK_MARKED;
    for (int32_t i = 0; i < p->constantCount; i++) MarkValue(c, &p->constants[i]);
    for (int32_t i = 0; i < p->upvalueNameCount; i++) {
        if (p->upvalueNames[i] != nullptr) p->upvalueNames[i]->header.marks |= VM_MARK_MARKED;
    }
    for (int32_t i = 0; i < p->nestedCount; i++) {
        if (p->nested[i] != nullptr) MarkObject(c, &p->nested[i]->header);
    }
    for (int32_t i = 0; i < p->localCount; i++) {
        if (p->locals[i].name != nullptr) p->locals[i].name->header.marks |= VM_MARK_MARKED;
    }
}

void TraverseThread(Collection *c, vlVmState *thread) {
    if (thread->stack == nullptr) return;
    MarkValue(c, &thread->globals);
    vlVmValue *v = thread->stack;
    for (; v < thread->top; v++) MarkValue(c, v);
    vlVmValue *highest = thread->top;
    for (vlVmCallInfo *ci = thread->callRecords; ci <= thread->currentCall; ci++) {
        if (ci->top > highest) highest = ci->top;
    }
    vlVmValue *end = thread->stack + thread->stackSize;
    if (highest > end) highest = end;
    // Slots above the top that a frame may still read hold nothing stale.
    for (; v < highest; v++) VmSetNil(v);
    if (thread != c->state->global->mainState && thread != c->state) return;
    // Halve what a deep recursion left behind.
    const int64_t recordsInUse = (thread->currentCall - thread->callRecords) + 1;
    if (4 * recordsInUse < thread->callRecordCount && thread->callRecordCount > 2 * VM_BASIC_CALL_RECORDS)
        c->shrinkCallRecords = thread->callRecordCount / 2;
    const int64_t slotsInUse = highest - thread->stack;
    if (4 * slotsInUse < thread->stackSize && thread->stackSize > 2 * VM_BASIC_STACK_SIZE)
        c->shrinkStack = thread->stackSize / 2;
}

void Propagate(Collection *c) {
    while (c->gray != nullptr) {
        vlVmGcHeader *o = c->gray;
        vlVmGcHeader **link = GrayLink(o);
        c->gray = *link;
        *link = nullptr;
        switch (o->type) {
            case VM_TTABLE: TraverseTable(c, reinterpret_cast<vlVmTable *>(o)); break;
            case VM_TFUNCTION: TraverseClosure(c, reinterpret_cast<vlVmClosure *>(o)); break;
            case VM_TPROTO: TraversePrototype(c, reinterpret_cast<vlVmPrototype *>(o)); break;
            case VM_TTHREAD: TraverseThread(c, reinterpret_cast<vlVmState *>(o)); break;
            default: break;
        }
    }
}

// An entry of a weak table goes when its weak part is an object that no
// strong path reached (strings are always marked).
inline bool IsCleared(const vlVmValue *v) {
    return v->type > VM_TSTRING && v->type <= VM_TUPVALUE && !IsDark(v->value.object);
}

void ClearWeakTables(Collection *c) {
    for (int32_t kind = 1; kind <= 3; kind++) {
        const bool weakKeys = (kind & (VM_MARK_WEAKKEYS >> 1)) != 0;
        const bool weakValues = (kind & (VM_MARK_WEAKVALUES >> 1)) != 0;
        vlVmTable *t = c->weak[kind];
        while (t != nullptr) {
            vlVmTable *next = reinterpret_cast<vlVmTable *>(t->gcLink);
            t->gcLink = nullptr;
            if (weakValues) {
                for (int32_t i = 0; i < t->arraySize; i++) {
                    if (IsCleared(&t->array[i])) VmSetNil(&t->array[i]);
                }
            }
            const int32_t count = VmTableNodeCount(t);
            for (int32_t i = 0; i < count; i++) {
                vlVmNode *n = &t->nodes[i];
                if (n->value.type == VM_TNIL) continue;
                if ((weakKeys && IsCleared(&n->key)) || (weakValues && IsCleared(&n->value))) {
                    VmSetNil(&n->value);
                    // A dead key equals no key, so the freed object is never
                    // looked at again; the node is reused after a rehash.
                    if (VmIsCollectable(&n->key)) n->key.type = VM_TNONE;
                }
            }
            t = next;
        }
        c->weak[kind] = nullptr;
    }
}

// The bytes a surviving object's next append may add at once: for the
// string that may append to its buffer, the buffer's capacity (a full
// buffer doubles).
inline uint64_t GrowthRoom(const vlVmGcHeader *o) {
    if (o->type != VM_TSTRING || !VmIsBufferedString(reinterpret_cast<const vlVmString *>(o))) return 0;
    const vlVmBufferString *s = VmBufferedOf(reinterpret_cast<const vlVmString *>(o));
    return !s->buffer->pinned && s->buffer->used == s->length ? s->buffer->capacity : 0;
}

// Frees the objects of a list that nothing marked and clears the mark of the
// others. Weak bits do not keep a table: an unreachable weak table is freed
// like any other. Returns the number of objects freed; with `room`, adds
// the GrowthRoom of the objects kept.
uint32_t SweepList(vlVmState *state, vlVmGcHeader **list, uint64_t *room = nullptr) {
    // Work on a detached list: freeing a thread closes its upvalues into the
    // object list, and they must survive this sweep (a live closure may
    // still hold them).
    vlVmGcHeader *o = *list;
    *list = nullptr;
    vlVmGcHeader *kept = nullptr;
    vlVmGcHeader **keptTail = &kept;
    uint32_t freed = 0;
    while (o != nullptr) {
        vlVmGcHeader *next = o->next;
        if (IsDark(o)) {
            o->marks &= static_cast<uint8_t>(~VM_MARK_MARKED);
            if (room != nullptr) *room += GrowthRoom(o);
            *keptTail = o;
            keptTail = &o->next;
        } else {
            VmFreeObject(state, o);
            freed++;
        }
        o = next;
    }
    *keptTail = *list;
    *list = kept;
    return freed;
}

// Returns the GrowthRoom of the objects kept.
uint64_t Sweep(vlVmState *state) {
    vlVmGlobalState *g = state->global;
    uint64_t room = 0;
    SweepList(state, &g->userdataList);
    for (int32_t i = 0; i < g->stringBucketCount; i++) {
        uint32_t freed = SweepList(state, &g->stringBuckets[i]);
        g->stringCount -= freed < g->stringCount ? freed : g->stringCount;
    }
    SweepList(state, &g->objects, &room);
    // The main state is in no list; a value that names it may have marked it.
    g->mainState->header.marks &= static_cast<uint8_t>(~VM_MARK_MARKED);
    // Userdata waiting for their finaliser were marked to keep what they
    // reach; they start the next collection unmarked.
    for (vlVmGcHeader *o = g->finaliserList; o != nullptr; o = o->next) {
        o->marks &= static_cast<uint8_t>(~VM_MARK_MARKED);
    }
    return room;
}

}  // namespace

uint64_t VmSeparateFinalisable(vlVmState *state, int32_t all) {
    vlVmGlobalState *g = state->global;
    vlVmGcHeader **link = &g->userdataList;
    uint64_t bytes = 0;
    // The finaliser list keeps the userdata list's order.
    vlVmGcHeader **tail = &g->finaliserList;
    while (*tail != nullptr) tail = &(*tail)->next;
    while (*link != nullptr) {
        vlVmGcHeader *object = *link;
        if ((!all && IsDark(object)) || !(object->marks & VM_MARK_FINALISE)) {
            link = &object->next;
            continue;
        }
        auto *u = reinterpret_cast<vlVmUserdata *>(object);
        if (!HasFinaliser(state, u)) {
            object->marks &= static_cast<uint8_t>(~VM_MARK_FINALISE);  // no finaliser will run
            link = &object->next;
            continue;
        }
        *link = object->next;
        object->next = nullptr;
        *tail = object;
        tail = &object->next;
        bytes += VmUserdataBlockSize(u->length);
    }
    return bytes;
}

namespace {

// Hooks stay off while finalisers run; the flag is given back on every way
// out, an error unwinding through a finaliser included.
struct HooksOffScope {
    explicit HooksOffScope(vlVmState *s) : state(s), saved(s->hooksAllowed) { s->hooksAllowed = 0; }
    ~HooksOffScope() { state->hooksAllowed = saved; }
    vlVmState *state;
    uint8_t saved;
};

}  // namespace

void VmCallFinalisers(vlVmState *state) {
    vlVmGlobalState *g = state->global;
    HooksOffScope hooksOff(state);
    VmCheckStackSpace(state, 1);
    while (g->finaliserList != nullptr) {
        vlVmGcHeader *object = g->finaliserList;
        g->finaliserList = object->next;
        object->next = g->userdataList;
        g->userdataList = object;
        object->marks &= static_cast<uint8_t>(~(VM_MARK_MARKED | VM_MARK_FINALISE));
        auto *u = reinterpret_cast<vlVmUserdata *>(object);
        const vlVmValue *tm = VmCachedTagMethod(state, u->metatable, VM_TM_GC);
        if (tm == nullptr) continue;
        VmCheckStackSpace(state, 2);
        vlVmValue *func = state->top;
        func[0] = *tm;
        VmSetUserdata(&func[1], u);
        state->top = func + 2;
        VmDoCall(state, func, 0);
    }
}

void VmCollectGarbage(vlVmState *state) {
    vlVmGlobalState *g = state->global;
    Collection c;
    std::memset(&c, 0, sizeof c);
    c.state = state;

    // 1-2. The roots, then everything they reach.
    MarkValue(&c, &g->defaultMetatable);
    MarkValue(&c, &g->registry);
    TraverseThread(&c, g->mainState);
    if (state != g->mainState) MarkObject(&c, &state->header);
    Propagate(&c);

    // 3-4. Unreachable userdata with a finaliser wait on the finaliser list,
    // and what they reach stays until the finaliser has run.
    const uint64_t deadBytes = VmSeparateFinalisable(state, 0);
    for (vlVmGcHeader *o = g->finaliserList; o != nullptr; o = o->next) {
        o->marks |= VM_MARK_MARKED;
        MarkObject(&c, &reinterpret_cast<vlVmUserdata *>(o)->metatable->header);
    }
    Propagate(&c);

    // 5-6.
    ClearWeakTables(&c);
    const uint64_t growthRoom = Sweep(state);

    // 7. Give back what the collection found unused.
    VmReleaseRecordSlabs(state);
    vlVmState *main = g->mainState;
    if (c.shrinkCallRecords > 0) VmReallocCallInfo(main, c.shrinkCallRecords);
    if (c.shrinkStack > 0) VmReallocStack(main, c.shrinkStack);
    if (g->stringCount < uint32_t(g->stringBucketCount) / 4 && g->stringBucketCount > 64)
        VmResizeStringTable(state, g->stringBucketCount / 2);
    if (g->concatBuffer.size > 64) VmBufferResize(state, &g->concatBuffer, g->concatBuffer.size / 2);

    // 8. The next collection runs when the bytes in use have doubled, plus
    // the room each surviving appendable string's buffer needs to double
    // once (at most the bytes of those buffers, so at most 3x in all).
    // With that, append loops are paced like everything else: an append
    // allocates only its 40-byte record (the piece goes into the buffer's
    // spare room), a full buffer grows to twice its capacity, and that
    // growth, which no collection could free, does not start a collection
    // right after the one that sized the threshold. Between two collections
    // a loop therefore makes at least (bytes in use) / 40 appends, and each
    // collection's cost is spread over them.
    int64_t threshold = 2 * int64_t(g->bytesInUse) - int64_t(deadBytes) + int64_t(growthRoom);
    if (threshold > int64_t(UINT32_MAX)) threshold = UINT32_MAX;
    if (threshold < 0) threshold = 0;
    g->gcThreshold = static_cast<uint32_t>(threshold);

    // 9.
    VmCallFinalisers(state);
}
