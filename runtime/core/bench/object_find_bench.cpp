// FindObject among many objects: ids, handles and misses, with the objects
// spread over several registered lists as the libraries keep them.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/core/object_registry.h"

namespace {

// The payload makes the objects larger than their headers, so walking a list steps through memory
// instead of over packed headers.
struct BenchObject {
    vlObjectHeader header;
    char payload[96];
};

// Both vectors get their full size before an address is taken, because the registry keeps pointers
// to the heads and the lists link the headers in place. Resizing either one afterwards would leave
// those pointers dangling.
void Populate(int count, std::vector<vlObjectHeader *> &heads, std::vector<BenchObject> &objects)
{
    FreeObjectRegistry();
    heads.assign(8, nullptr);
    for (auto &h : heads)
        RegisterObjectList(&h);
    objects.assign(static_cast<size_t>(count), BenchObject{});
    for (int i = 0; i < count; i++) {
        BenchObject &o = objects[static_cast<size_t>(i)];
        // Types repeat every 4 objects and lists every 8, so a list holds a single type. Object 13
        // gets OBJ_BRUSH + 1, id 14 and list 5.
        o.header.type = OBJ_BRUSH + i % 4;
        bool automatic = i % 5 == 0;
        o.header.id = automatic ? 0 : i + 1;
        o.header.handle = automatic ? &o : nullptr;
        LinkObject(&heads[static_cast<size_t>(i % 8)], &o.header);
    }
}

void BM_FindObjectById(benchmark::State &state)
{
    std::vector<vlObjectHeader *> heads;
    std::vector<BenchObject> objects;
    Populate(static_cast<int>(state.range(0)), heads, objects);
    // Objects with a numeric id (every fifth has an automatic one).
    std::vector<const vlObjectHeader *> numbered;
    for (const BenchObject &o : objects)
        if (o.header.handle == nullptr)
            numbered.push_back(&o.header);
    size_t i = 0;
    for (auto _ : state) {
        const vlObjectHeader *o = numbered[i];
        vlObjectRef r = {o->id, nullptr};
        benchmark::DoNotOptimize(FindObject(o->type, &r));
        // 7 shares no factor with the 80 or 8000 numbered objects, so all of them are looked up
        // before one repeats.
        i = (i + 7) % numbered.size();
    }
    FreeObjectRegistry();
}
BENCHMARK(BM_FindObjectById)->Arg(100)->Arg(10000);

void BM_FindObjectByHandle(benchmark::State &state)
{
    std::vector<vlObjectHeader *> heads;
    std::vector<BenchObject> objects;
    int count = static_cast<int>(state.range(0));
    Populate(count, heads, objects);
    size_t i = 0;
    for (auto _ : state) {
        BenchObject &o = objects[i];
        vlObjectRef r = {0, &o};
        benchmark::DoNotOptimize(FindObject(o.header.type, &r));
        // Starting at 0 and stepping by 5 in 10000 objects stays on the multiples of 5, which are
        // the ones whose handle is set.
        i = (i + 5) % objects.size();
    }
    FreeObjectRegistry();
}
BENCHMARK(BM_FindObjectByHandle)->Arg(10000);

// A miss falls back to walking every list (an error path).
void BM_FindObjectMiss(benchmark::State &state)
{
    std::vector<vlObjectHeader *> heads;
    std::vector<BenchObject> objects;
    Populate(static_cast<int>(state.range(0)), heads, objects);
    for (auto _ : state) {
        // Populate gives out ids of 0 and above, so -5 matches nothing.
        vlObjectRef r = {-5, nullptr};
        benchmark::DoNotOptimize(FindObject(OBJ_BRUSH, &r));
    }
    FreeObjectRegistry();
}
BENCHMARK(BM_FindObjectMiss)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
