/*
 * Checks the registry that finds library objects by type and by number or handle, the lists of
 * named data values attached to objects, and a search for named nodes. Registry tests register the
 * address of a list head and link records into that list, mostly through one helper that also
 * keeps them for deletion. The data tests swap in fake reference functions, so that a reference
 * taken and not released shows up as a value left over. One further test runs the data lists on a
 * real VM state.
 */
#include "runtime/core/object_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/run_globals.h"
#include "runtime/core/object_data.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_state.h"

namespace {

// A library record: the header first, then its own fields.
struct TestObject {
    vlObjectHeader header;
    int payload;
};

class ObjectRegistry : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The registry goes first, while the records its lists may still hold are alive. Records a
        // test has unlinked are deleted here too, because owned_ keeps all that Make created.
        FreeObjectRegistry();
        for (TestObject *o : owned_)
            delete o;
    }
    // Creates a record, keeps it in owned_ and links it into the list at head. An automatic object
    // has its own address as handle and id 0, and the id argument is then ignored; any other
    // object has a null handle.
    TestObject *Make(vlObjectHeader **head, int32_t type, int32_t id, bool automatic = false)
    {
        auto *o = new TestObject();
        o->header.type = type;
        o->header.id = automatic ? 0 : id;
        o->header.handle = automatic ? o : nullptr;
        owned_.push_back(o);
        EXPECT_EQ(0, LinkObject(head, &o->header));
        return o;
    }
    vlObjectHeader *brushes_ = nullptr, *samples_ = nullptr, *plugin_ = nullptr;
    std::vector<TestObject *> owned_;
};

// A reference carries a number or a handle, and the half that is not used stays zero or null.
vlObjectRef Id(int32_t id) { return {id, nullptr}; }
vlObjectRef Handle(void *p) { return {0, p}; }

TEST_F(ObjectRegistry, IdsAndHandlesAreFoundOnlyTheirOwnWay)
{
    ASSERT_EQ(0, RegisterObjectList(&brushes_));
    ASSERT_EQ(0, RegisterObjectList(&samples_));
    TestObject *five = Make(&brushes_, OBJ_BRUSH, 5);
    TestObject *automatic = Make(&brushes_, OBJ_BRUSH, 0, true);
    TestObject *sample = Make(&samples_, OBJ_SAMPLE, 5);
    // Number 5 exists in both lists, so the type alone must decide which record comes back.
    vlObjectRef r = Id(5);
    EXPECT_EQ(&five->header, FindObject(OBJ_BRUSH, &r));
    EXPECT_EQ(&sample->header, FindObject(OBJ_SAMPLE, &r));
    // five was created with a number, so its address is no handle, although a record does lie
    // there.
    vlObjectRef byAddress = Handle(five);
    EXPECT_EQ(nullptr, FindObject(OBJ_BRUSH, &byAddress));
    vlObjectRef h = Handle(automatic);
    EXPECT_EQ(&automatic->header, FindObject(OBJ_BRUSH, &h));
    // The automatic record carries id 0, yet asking for number 0 must not return it.
    vlObjectRef zero = Id(0);
    EXPECT_EQ(nullptr, FindObject(OBJ_BRUSH, &zero));
    EXPECT_EQ(nullptr, FindObject(OBJ_SAMPLE, &h));
    EXPECT_EQ(2, CountObjects(OBJ_BRUSH));
    EXPECT_EQ(1, CountObjects(OBJ_SAMPLE));
    EXPECT_EQ(OBJ_BRUSH, GetObjectTypeOfHandle(automatic));
    EXPECT_EQ(-1, GetObjectTypeOfHandle(nullptr));
    EXPECT_EQ(-1, GetObjectTypeOfHandle(five));
}

TEST_F(ObjectRegistry, MissingObjectsGiveTheirErrors)
{
    ASSERT_EQ(0, RegisterObjectList(&brushes_));
    Make(&brushes_, OBJ_BRUSH, 1);
    vlObjectHeader *out = nullptr;
    int stray = 0;
    vlObjectRef h = Handle(&stray);
    // An unknown handle gives ERR_FINDARRAY and not the ERR_FINDBRUSH passed in. An unknown number
    // gives the caller's error and leaves the number, here 77, in gErrorArgNumber.
    EXPECT_EQ(ERR_FINDARRAY, FindObjectOrError(OBJ_BRUSH, &h, ERR_FINDBRUSH, &out));
    EXPECT_EQ(nullptr, out);
    vlObjectRef r = Id(77);
    EXPECT_EQ(ERR_FINDBRUSH, FindObjectOrError(OBJ_BRUSH, &r, ERR_FINDBRUSH, &out));
    EXPECT_EQ(77, gErrorArgNumber);
    vlObjectRef one = Id(1);
    EXPECT_EQ(0, FindObjectOrError(OBJ_BRUSH, &one, ERR_FINDBRUSH, &out));
    EXPECT_NE(nullptr, out);
}

TEST_F(ObjectRegistry, ReplacementByIdentifier)
{
    // A library that creates an object under an id in use frees the old
    // one first; the lookup then finds the new record.
    ASSERT_EQ(0, RegisterObjectList(&brushes_));
    TestObject *old = Make(&brushes_, OBJ_BRUSH, 3);
    Make(&brushes_, OBJ_BRUSH, 4);
    EXPECT_EQ(1, UnlinkObject(&brushes_, &old->header));
    // Unlinking a record that is no longer in the list is allowed and returns 0.
    EXPECT_EQ(0, UnlinkObject(&brushes_, &old->header));
    TestObject *fresh = Make(&brushes_, OBJ_BRUSH, 3);
    vlObjectRef r = Id(3);
    EXPECT_EQ(&fresh->header, FindObject(OBJ_BRUSH, &r));
    EXPECT_EQ(2, CountObjects(OBJ_BRUSH));
    // Two records under one id (a library that allows it): the first in list order wins.
    TestObject *second = Make(&brushes_, OBJ_BRUSH, 3);
    EXPECT_EQ(&fresh->header, FindObject(OBJ_BRUSH, &r));
    // With fresh gone, number 3 must lead to second: taking out one record may not lose the others
    // under the same id.
    UnlinkObject(&brushes_, &fresh->header);
    EXPECT_EQ(&second->header, FindObject(OBJ_BRUSH, &r));
}

TEST_F(ObjectRegistry, ObjectsLinkedByHandAndBeforeRegistration)
{
    TestObject early{};
    early.header.type = OBJ_FILE;
    early.header.id = 9;
    brushes_ = &early.header;  // linked by hand before the list was registered
    ASSERT_EQ(0, RegisterObjectList(&brushes_));
    vlObjectRef r = Id(9);
    EXPECT_EQ(&early.header, FindObject(OBJ_FILE, &r));
    TestObject byHand{};
    byHand.header.type = OBJ_FILE;
    byHand.header.id = 10;
    // Appended by writing the next pointer, without LinkObject, so the registry is not told of it.
    // The lookup must still find it by looking at the list itself.
    early.header.next = &byHand.header;
    vlObjectRef ten = Id(10);
    EXPECT_EQ(&byHand.header, FindObject(OBJ_FILE, &ten));
    // Both records are local variables, so they have to leave the list before this function
    // returns and TearDown runs.
    UnlinkObject(&brushes_, &byHand.header);
    UnlinkObject(&brushes_, &early.header);
    EXPECT_EQ(nullptr, FindObject(OBJ_FILE, &r));
}

TEST_F(ObjectRegistry, PluginTypes)
{
    int32_t first = 0, second = 0;
    // Puts message and data into one number, so the result 37 below (3 * 10 + 7) shows that both
    // arrived.
    auto handler = [](vlVmState *, int32_t message, void *data) -> int32_t {
        return message * 10 + *static_cast<int *>(data);
    };
    ASSERT_EQ(0, AddObjectType(&plugin_, "TAVLIN", handler, &first, 0));
    ASSERT_EQ(0, AddObjectType(&samples_, "OTHER", nullptr, &second, 1));
    // The built-in names checked below reach up to 56; plug-in types are numbered from 57 in the
    // order they are added.
    EXPECT_EQ(57, first);
    EXPECT_EQ(58, second);
    EXPECT_EQ(2, CountPluginObjectTypes());
    EXPECT_STREQ("TAVLIN", GetObjectTypeName(57));
    // Names are given for plug-in types only: a built-in type gets null just like an unknown one.
    EXPECT_EQ(nullptr, GetObjectTypeName(OBJ_BRUSH));
    EXPECT_EQ(nullptr, GetObjectTypeName(99));
    int data = 7;
    EXPECT_EQ(37, CallObjectTypeHandler(nullptr, 57, 3, &data));
    // 58 was added with a null handler and 59 was never added; both give the same error.
    EXPECT_EQ(ERR_WRONGUSAGE, CallObjectTypeHandler(nullptr, 58, 3, &data));
    EXPECT_EQ(ERR_WRONGUSAGE, CallObjectTypeHandler(nullptr, 59, 3, &data));
    EXPECT_STREQ("BGPIC", gObjectTypeNames[1]);
    EXPECT_STREQ("DISPLAY", gObjectTypeNames[21]);
    EXPECT_STREQ("UDPOBJECT", gObjectTypeNames[56]);
    EXPECT_STREQ("", gObjectTypeNames[0]);
}

// A removed plug-in type is neither found nor walked, and its id stays used.
TEST_F(ObjectRegistry, RemovedPluginTypesAreGone)
{
    int32_t first = 0, second = 0;
    ASSERT_EQ(0, AddObjectType(&plugin_, "GONE", nullptr, &first, 0));
    ASSERT_EQ(0, AddObjectType(&samples_, "KEPT", nullptr, &second, 0));
    TestObject *o = Make(&plugin_, first, 3);
    vlObjectRef three = Id(3);
    ASSERT_EQ(&o->header, FindObject(first, &three));
    RemoveObjectType(first);
    RemoveObjectType(first);      // already gone
    RemoveObjectType(OBJ_BRUSH);  // no plug-in type
    // o is still linked in plugin_, but with the type gone neither the lookup nor the count
    // reaches it.
    EXPECT_EQ(nullptr, FindObject(first, &three));
    EXPECT_EQ(0, CountObjects(first));
    EXPECT_EQ(nullptr, GetObjectTypeName(first));
    EXPECT_STREQ("KEPT", GetObjectTypeName(second));
    int32_t third = 0;
    // The same list head may be used again for a new type. If first was 57 and second 58, third is
    // 59 and 57 is not handed out again.
    ASSERT_EQ(0, AddObjectType(&plugin_, "NEXT", nullptr, &third, 0));
    EXPECT_EQ(second + 1, third);
    UnlinkObject(&plugin_, &o->header);
}

// The index against a plain walk over random links and unlinks.
TEST_F(ObjectRegistry, IndexAgreesWithAWalk)
{
    ASSERT_EQ(0, RegisterObjectList(&brushes_));
    ASSERT_EQ(0, RegisterObjectList(&samples_));
    // A fixed seed gives the same steps on each run, so a failing step number can be reproduced.
    std::mt19937 random(1234);
    std::vector<TestObject *> live;
    for (int step = 0; step < 20000; step++) {
        // About two steps in three add and one removes, so the lists grow by roughly 6,700 records
        // in all. With only 500 ids, many ids are then held by several records, where list order
        // decides.
        bool add = live.empty() || random() % 3 != 0;
        if (add) {
            bool automatic = random() % 4 == 0;
            int32_t type = random() % 2 ? OBJ_BRUSH : OBJ_SAMPLE;
            TestObject *o = Make(type == OBJ_BRUSH ? &brushes_ : &samples_, type,
                                 static_cast<int32_t>(random() % 500), automatic);
            live.push_back(o);
        } else {
            size_t at = random() % live.size();
            TestObject *o = live[at];
            ASSERT_EQ(1, UnlinkObject(o->header.type == OBJ_BRUSH ? &brushes_ : &samples_, &o->header));
            // The record leaves live but is not deleted until TearDown. No later record can
            // therefore get its address, which keeps the handles unique.
            live.erase(live.begin() + static_cast<long>(at));
        }
        // A check may walk a whole list for each of 72 ids (0, 7, up to 497) and both types, so it
        // runs on every 97th step only.
        if (step % 97 == 0) {
            for (int32_t type : {OBJ_BRUSH, OBJ_SAMPLE}) {
                for (int32_t id = 0; id < 500; id += 7) {
                    vlObjectRef r = Id(id);
                    vlObjectHeader *expected = nullptr;
                    // The expected answer is the first record in list order with this number and
                    // no handle. Automatic records carry id 0 as well, so without the handle test
                    // the walk for id 0 could stop at one of them.
                    for (vlObjectHeader *o = type == OBJ_BRUSH ? brushes_ : samples_; o; o = o->next)
                        if (o->id == id && o->handle == nullptr) {
                            expected = o;
                            break;
                        }
                    ASSERT_EQ(expected, FindObject(type, &r)) << "step " << step << " id " << id;
                }
            }
            if (!live.empty()) {
                TestObject *o = live[random() % live.size()];
                vlObjectRef r = {o->header.id, o->header.handle};
                if (o->header.handle != nullptr) {  // handles are unique; ids may repeat
                    ASSERT_EQ(&o->header, FindObject(o->header.type, &r)) << "step " << step;
                }
            }
        }
    }
}

TEST_F(ObjectRegistry, PushObjectIdsInRegistryAndListOrder)
{
    ASSERT_EQ(0, RegisterObjectList(&brushes_));
    ASSERT_EQ(0, RegisterObjectList(&samples_));
    // Created first, but its list was registered second, so 30 comes last in the result.
    Make(&samples_, OBJ_BRUSH, 30);  // a second list holding the same type
    Make(&brushes_, OBJ_BRUSH, 10);
    TestObject *automatic = Make(&brushes_, OBJ_BRUSH, 0, true);
    Make(&brushes_, OBJ_SAMPLE, 99);
    vlVmState *state = VmOpen();
    ASSERT_NE(state, nullptr);
    VmNewTable(state);
    // Fills the table on top of the stack from index 0 and returns the number of entries. Record
    // 99 is in the brushes_ list but has another type, so it is passed over. Nothing but the table
    // may be left on the stack.
    ASSERT_EQ(3, PushObjectIds(state, OBJ_BRUSH));
    ASSERT_EQ(1, VmGetTop(state));
    VmRawGetIndex(state, 1, 0);
    EXPECT_EQ(10, VmToNumber(state, -1));
    VmRawGetIndex(state, 1, 1);
    // An automatic object is given by its handle, as userdata, because its id 0 would say nothing.
    EXPECT_EQ(automatic, VmToUserdata(state, -1));
    VmRawGetIndex(state, 1, 2);
    EXPECT_EQ(30, VmToNumber(state, -1));
    VmSetTop(state, 0);
    VmNewTable(state);
    EXPECT_EQ(0, PushObjectIds(state, OBJ_FONT));
    VmClose(state);
}

// ----- Object data -----

// Stand-in registry references: a map of reference to the text of a value.
struct FakeRefs {
    static std::map<int32_t, std::string> &Values()
    {
        static std::map<int32_t, std::string> values;
        return values;
    }
    static int32_t &Next()
    {
        // The counter is not reset between tests, only the values are, so a stale reference can
        // never match a new one.
        static int32_t next = 3;
        return next;
    }
    static int32_t Take(vlVmState *, int32_t stackIndex)
    {
        int32_t r = Next()++;
        // Notes the stack index instead of reading a value, which lets the tests pass a null
        // state.
        Values()[r] = "value@" + std::to_string(stackIndex);
        return r;
    }
    static int32_t Copy(vlVmState *, int32_t reference)
    {
        int32_t r = Next()++;
        Values()[r] = Values()[reference];
        return r;
    }
    static void Release(vlVmState *, int32_t reference)
    {
        // erase returns 0 for a reference that is not in the map, so a second release fails the
        // test.
        EXPECT_EQ(1u, Values().erase(reference)) << "reference " << reference << " released twice";
    }
};

class ObjectData : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Static because SetObjectDataRefs gets a pointer: the table has to outlive SetUp.
        static const vlObjectDataRefs refs = {FakeRefs::Take, FakeRefs::Copy, FakeRefs::Release};
        SetObjectDataRefs(&refs);
        FakeRefs::Values().clear();
    }
    void TearDown() override { SetObjectDataRefs(nullptr); }
};

std::vector<std::string> Names(const vlObjectData *list)
{
    std::vector<std::string> out;
    for (; list != nullptr; list = list->next)
        out.push_back(list->name);
    return out;
}

TEST_F(ObjectData, CaseIgnoredReplaceAndRemove)
{
    vlObjectData *list = nullptr;
    ASSERT_EQ(0, StoreObjectData(nullptr, "Speed", 2, &list));
    ASSERT_EQ(0, StoreObjectData(nullptr, "colour", 3, &list));
    ASSERT_EQ(0, StoreObjectData(nullptr, "SPEED", 4, &list));  // replaces
    // The replaced entry keeps its place and its first spelling; only its reference changes. The
    // value from slot 2 is released and the one from slot 4 taken, so two values remain.
    EXPECT_EQ((std::vector<std::string>{"Speed", "colour"}), Names(list));
    EXPECT_EQ("value@4", FakeRefs::Values()[list->reference]);
    EXPECT_EQ(2u, FakeRefs::Values().size());
    EXPECT_EQ(1, RemoveObjectData(nullptr, &list, "sPeEd"));
    EXPECT_EQ(0, RemoveObjectData(nullptr, &list, "speed"));
    EXPECT_EQ((std::vector<std::string>{"colour"}), Names(list));
    // Latin-1 letters fold like ASCII ones.
    ASSERT_EQ(0, StoreObjectData(nullptr, "\xC4rger", 5, &list));
    // 0xC4 and 0xE4 are the two cases of one letter, 0x20 apart as in ASCII. Folding only A to Z
    // would leave them different and the entry would not be found.
    EXPECT_EQ(1, RemoveObjectData(nullptr, &list, "\xE4RGER"));
    FreeObjectDataList(nullptr, &list);
    EXPECT_EQ(nullptr, list);
    EXPECT_TRUE(FakeRefs::Values().empty());
}

TEST_F(ObjectData, CopyTakesNewReferencesInOrder)
{
    vlObjectData *list = nullptr;
    for (int i = 0; i < 5; i++)
        ASSERT_EQ(0, StoreObjectData(nullptr, ("n" + std::to_string(i)).c_str(), i, &list));
    vlObjectData *copy = reinterpret_cast<vlObjectData *>(&list);  // must be overwritten
    ASSERT_EQ(0, CopyObjectDataList(nullptr, list, &copy));
    EXPECT_EQ(Names(list), Names(copy));
    for (const vlObjectData *a = list, *b = copy; a && b; a = a->next, b = b->next) {
        // Each copied entry needs a reference and a name buffer of its own, or freeing one list
        // would take them from the other. The name check below compares pointers, not text.
        EXPECT_NE(a->reference, b->reference);
        EXPECT_EQ(FakeRefs::Values()[a->reference], FakeRefs::Values()[b->reference]);
        EXPECT_NE(a->name, b->name);
    }
    FreeObjectDataList(nullptr, &list);
    // Ten values existed; freeing the source may release only its own five.
    EXPECT_EQ(5u, FakeRefs::Values().size());
    FreeObjectDataList(nullptr, &copy);
    EXPECT_TRUE(FakeRefs::Values().empty());
    vlObjectData *empty = nullptr;
    EXPECT_EQ(0, CopyObjectDataList(nullptr, nullptr, &empty));
    EXPECT_EQ(nullptr, empty);
}

// The registry's own references on a real state.
TEST(ObjectDataInTheVm, ValuesLiveInTheRegistry)
{
    SetObjectDataRefs(nullptr);
    vlVmState *state = VmOpen();
    ASSERT_NE(state, nullptr);
    vlObjectData *list = nullptr;
    // Without the fakes a state is needed to hold the value, so a null state is refused.
    EXPECT_EQ(ERR_WRONGUSAGE, StoreObjectData(nullptr, "x", 1, &list));
    VmPushString(state, "first");
    VmPushNumber(state, 42);
    ASSERT_EQ(0, StoreObjectData(state, "Name", 1, &list));
    ASSERT_EQ(0, StoreObjectData(state, "Answer", 2, &list));
    ASSERT_EQ(0, StoreObjectData(state, "NAME", 2, &list));  // replaced: now 42
    vlObjectData *copy = nullptr;
    ASSERT_EQ(0, CopyObjectDataList(state, list, &copy));
    // Storing reads a stack slot and leaves it there, and copying cleans up after itself, so the
    // two pushed values are still all there is.
    EXPECT_EQ(2, VmGetTop(state));
    // The source is freed before the copy is read, so the copy has to live on its own references.
    FreeObjectDataList(state, &list);
    for (const vlObjectData *e = copy; e != nullptr; e = e->next) {
        VmRawGetIndex(state, VM_REGISTRY_INDEX, e->reference);
        EXPECT_EQ(42, VmToNumber(state, -1)) << e->name;
        VmSetTop(state, -2);
    }
    // The references live in this state's registry, so they are released before the state is
    // closed.
    FreeObjectDataList(state, &copy);
    VmClose(state);
}

TEST(NamedNodes, SamePointerOrNameWithoutCase)
{
    struct Node {
        Node *next;
        const char *name;
    };
    Node c{nullptr, "Gamma"}, b{&c, "beta"}, a{&b, "ALPHA"};
    EXPECT_EQ(&b, FindNamedNode(&a, "BETA"));
    EXPECT_EQ(&a, FindNamedNode(&a, "alpha"));
    // Passes the very pointer stored in the node, where the other calls pass separate strings.
    EXPECT_EQ(&c, FindNamedNode(&a, c.name));
    EXPECT_EQ(nullptr, FindNamedNode(&a, "delta"));
    EXPECT_EQ(nullptr, FindNamedNode(nullptr, "alpha"));
}

}  // namespace
