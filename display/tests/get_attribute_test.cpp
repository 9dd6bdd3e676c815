// GetAttribute: a display's attributes against its record and against
// what the X tools report (xdpyinfo, xwininfo, and the frame that openbox
// draws), and the other object types: pictures, clip regions, pointers,
// async draw jobs, event handlers, count-only types, plug-in types and the
// errors of missing objects and unknown attributes.
#include "display/tests/support/display_harness.h"

#include "display/graphics/get_attribute.h"
#include "imaging/async_draw.h"
#include "runtime/core/object_registry.h"

namespace {

using namespace displaytest;

// Asks for attributes through the script command and compares each answer with a second source:
// the display's record, the X server's tools, or the values an object was made with. Attribute
// makes the call and Number takes one numeric result from it; when that result is absent it gives
// -12345, which no test expects, so the comparison fails instead of reading past the end. The
// fixture creates and opens display 1, and that display is then the current one that object 0
// refers to. Objects and handler values added by a test are mostly released again before it ends,
// as they live in program-wide lists.
double Number(const Result &r, size_t i = 0) { return r.results.size() > i ? r.results[i].number : -12345; }

// The object may be a number, a string, a handle or Nil, because Arg takes all of these and the
// type decides how it is looked up.
Result Attribute(int32_t type, const Arg &object, int32_t attribute) {
    return Call("GetAttribute", {type, object, attribute});
}

class GetAttribute : public DisplayTest {
protected:
    // ASSERT_ macros return without a value and so cannot be used in a function that returns a
    // pointer. Failures are only recorded here, and a caller that reads the record should first
    // check that it is not null.
    vlDisplay *OpenDisplayOne(std::vector<std::pair<std::string, Arg>> options) {
        EXPECT_EQ(Call("CreateDisplay", {1, Arg::Fields(options)}).error, 0);
        EXPECT_EQ(Call("OpenDisplay", {1}).error, 0);
        return DisplayOf(1);
    }
};

TEST_F(GetAttribute, DisplayAttributesMatchTheRecordAndTheServer) {
    vlDisplay *d = OpenDisplayOne({{"borderless", 1}, {"x", 30}, {"y", 40}, {"width", 200}, {"height", 100},
                                   {"title", "abc"}, {"nohide", 1}});
    ASSERT_NE(d, nullptr);
    // The expected position is taken from the server's view of the window rather than from the 30
    // and 40 that were asked for.
    const WindowGeometry g = Geometry(d);
    const std::string dpyinfo = Tool({"xdpyinfo"});
    int32_t hostWidth = 0, hostHeight = 0;
    const size_t dimensions = dpyinfo.find("dimensions:");
    // Without this check a missing label would make the pointer passed to sscanf point far outside
    // the text.
    ASSERT_NE(dimensions, std::string::npos);
    // The blank in the format matches any run of spaces, so the tool's column padding does not
    // matter.
    ASSERT_EQ(std::sscanf(dpyinfo.c_str() + dimensions, "dimensions: %dx%d", &hostWidth, &hostHeight), 2);
    ASSERT_EQ(hostWidth, 1920);
    struct Case {
        int32_t attribute;
        double expected;
    };
    // Expected values are doubles because script numbers are. The window is borderless, so the
    // border rows are 0 and the largest size is the full 1920 by 1080 with no frame taken off.
    const Case cases[] = {
        {ATTRWIDTH, 200},           {ATTRHEIGHT, 100},          {ATTRXPOS, double(g.x)},
        {ATTRYPOS, double(g.y)},    {ATTRHOSTWIDTH, 1920},      {ATTRHOSTHEIGHT, double(hostHeight)},
        {ATTRMAXWIDTH, 1920},       {ATTRMAXHEIGHT, 1080},      {ATTRHOSTDEPTH, 32},
        {ATTRSTATE, 1},             {ATTRMODE, 1},              {ATTRSCALEMODE, 0},
        {ATTRSCALEWIDTH, 200},      {ATTRSCALEHEIGHT, 100},     {ATTRBORDERLESS, 1},
        {ATTRSIZEABLE, 0},          {ATTRNOHIDE, 1},            {ATTRNOCLOSE, 0},
        {ATTRPOINTER, -1},          {ATTRLAYERSON, 0},          {ATTRDOUBLEBUFFER, 0},
        {ATTRLAYERS, 0},            {ATTRBORDERLEFT, 0},        {ATTRBORDERBOTTOM, 0},
        {ATTRCURSORX, double(d->cursorX)}, {ATTRMARGINRIGHT, double(d->marginRight)},
        {ATTRCOUNT, 1},
    };
    for (const Case &c : cases) {
        Result r = Attribute(OBJ_DISPLAY, 1, c.attribute);
        // A failed call has no usable number, so the error is checked first, and the attribute is
        // printed to tell the rows apart.
        ASSERT_EQ(r.error, 0) << c.attribute;
        EXPECT_EQ(Number(r), c.expected) << c.attribute;
        // 0 and Nil name the current display.
        EXPECT_EQ(Number(Attribute(OBJ_DISPLAY, 0, c.attribute)), c.expected) << c.attribute;
    }
    Result title = Attribute(OBJ_DISPLAY, Arg(), ATTRTITLE);
    ASSERT_EQ(title.error, 0);
    EXPECT_EQ(title.results[0].text, "abc");
    Result picture = Attribute(OBJ_DISPLAY, 1, ATTRBGPIC);
    ASSERT_EQ(picture.error, 0);
    // The picture is answered as its handle, the same pointer that the record's header holds.
    EXPECT_EQ(picture.results[0].pointer, d->bgpic->header.handle);
    // The output: the display itself, or the double buffer.
    Result output = Attribute(OBJ_DISPLAY, 0, ATTROUTPUTDEVICE);
    // This attribute gives three results, and the count is asserted before they are read one by
    // one.
    ASSERT_EQ(output.results.size(), 3u);
    EXPECT_EQ(Number(output, 0), 21);
    EXPECT_EQ(Number(output, 1), 1);
    EXPECT_EQ(Number(output, 2), 0);
    // Only the flag is set, no buffer is made. It is cleared straight after the query and before
    // any assertion, so a failed check cannot leave the display marked as buffered.
    d->doubleBuffer = 1;
    output = Attribute(OBJ_DISPLAY, 0, ATTROUTPUTDEVICE);
    d->doubleBuffer = 0;
    ASSERT_EQ(output.results.size(), 3u);
    EXPECT_EQ(Number(output, 0), 38);
    EXPECT_EQ(Number(output, 1), 0);
    EXPECT_EQ(Number(output, 2), 0);

    // Errors: an attribute displays do not have, a missing display by
    // number and by handle.
    EXPECT_EQ(Attribute(OBJ_DISPLAY, 1, ATTRCURSUBSONG).error, ERR_UNKNOWNATTR);
    Result missing = Attribute(OBJ_DISPLAY, 7, ATTRWIDTH);
    EXPECT_EQ(missing.error, ERR_FINDDISPLAY);
    EXPECT_EQ(Message(missing.error), "Could not find display 7!");
    // The address of a local is a valid pointer that no display has as its handle. A failed handle
    // lookup reports another error than a failed number lookup.
    int32_t notADisplay = 0;
    EXPECT_EQ(Attribute(OBJ_DISPLAY, static_cast<void *>(&notADisplay), ATTRWIDTH).error, ERR_FINDARRAY);
}

// The scaled size is twice the picture's in both directions, 128 by 96 against 64 by 48, so an
// answer taken from the wrong pair would show.
TEST_F(GetAttribute, ScaleSizesAndCountsOfDisplays) {
    vlDisplay *d = OpenDisplayOne({{"borderless", 1}, {"width", 64}, {"height", 48}, {"scalemode", 1},
                                   {"scalewidth", 128}, {"scaleheight", 96}});
    ASSERT_EQ(Number(Attribute(OBJ_DISPLAY, 0, ATTRSCALEMODE)), 1);
    EXPECT_EQ(Number(Attribute(OBJ_DISPLAY, 0, ATTRSCALEWIDTH)), 128);
    EXPECT_EQ(Number(Attribute(OBJ_DISPLAY, 0, ATTRSCALEHEIGHT)), 96);
    // The picture keeps its own size.
    EXPECT_EQ(Number(Attribute(OBJ_DISPLAY, 0, ATTRWIDTH)), d->bgpic->width);
    // This display is created but never opened, so its state is 0 where an open one gives 1. It
    // still counts as a display.
    ASSERT_EQ(Call("CreateDisplay", {2, Arg::Fields({{"hidden", 1}})}).error, 0);
    EXPECT_EQ(Number(Attribute(OBJ_DISPLAY, 2, ATTRSTATE)), 0);
    // A count does not look at the object, so even a string that names no display is accepted.
    EXPECT_EQ(Number(Attribute(OBJ_DISPLAY, "anything", ATTRCOUNT)), 2);
}

// Test job of three frames for the ASYNCDRAW answers.
intptr_t ThreeFrames(int32_t code, void *, void *, intptr_t) {
    // The two answers differ, 3 frames and current frame 1, so a mix-up of the two messages would
    // be noticed. Other messages get 0.
    return code == ADM_FRAMECOUNT ? 3 : code == ADM_CURRENTFRAME ? 1 : 0;
}
// The done flag is left alone, so the job never reports that it has finished and stays listed
// until it is cancelled.
int32_t NoStep(void *, int32_t *) { return 0; }

// A plug-in type's message callback: the attribute and the id it was asked.
int32_t PluginTypeAnswer(vlVmState *state, int32_t message, void *data) {
    // The data must point to an object reference. Message and id are packed into one number, so a
    // single comparison proves that both arrived; the returned 1 is the number of values pushed.
    const vlObjectRef *ref = static_cast<const vlObjectRef *>(data);
    VmPushNumber(state, message * 1000 + ref->id);
    return 1;
}

TEST_F(GetAttribute, ObjectTypesAnswerThroughTheirLookups) {
    OpenDisplayOne({{"borderless", 1}, {"width", 64}, {"height", 48}});
    // A picture.
    Result made = Call("CreateBGPic", {Arg(), 30, 20, 0xFF});
    ASSERT_EQ(made.error, 0);
    // With Nil as its id the picture is known only by the returned handle, which the lookups below
    // use.
    void *picture = made.results[0].pointer;
    EXPECT_EQ(Number(Attribute(OBJ_BGPIC, picture, ATTRWIDTH)), 30);
    EXPECT_EQ(Number(Attribute(OBJ_BGPIC, picture, ATTRHEIGHT)), 20);
    EXPECT_EQ(Number(Attribute(OBJ_BGPIC, picture, ATTRHASMASK)), 0);
    EXPECT_EQ(Number(Attribute(OBJ_BGPIC, picture, ATTRCLIPREGION)), -1);
    // The open display owns a picture too, so the count is compared with the list and not with 1.
    EXPECT_EQ(Number(Attribute(OBJ_BGPIC, 0, ATTRCOUNT)), CountBGPics());
    // A clip region, set on the output.
    ASSERT_EQ(Call("CreateClipRegion", {5, OBJ_BOX, 4, 6, 20, 10}).error, 0);
    EXPECT_EQ(Number(Attribute(OBJ_CLIPREGION, 5, ATTRXPOS)), 4);
    EXPECT_EQ(Number(Attribute(OBJ_CLIPREGION, 5, ATTRYPOS)), 6);
    EXPECT_EQ(Number(Attribute(OBJ_CLIPREGION, 5, ATTRWIDTH)), 20);
    EXPECT_EQ(Number(Attribute(OBJ_CLIPREGION, 5, ATTRHEIGHT)), 10);
    EXPECT_EQ(Number(Attribute(OBJ_CLIPREGION, 0, ATTRCOUNT)), 1);
    ASSERT_EQ(Call("SetClipRegion", {5}).error, 0);
    // The same picture gave -1 before the region was set. No call here attaches the region to this
    // picture by name.
    EXPECT_EQ(Number(Attribute(OBJ_BGPIC, picture, ATTRCLIPREGION)), 5);
    Result region = Attribute(OBJ_CLIPREGION, 6, ATTRWIDTH);
    EXPECT_EQ(region.error, ERR_FINDCLIPREGION);
    EXPECT_EQ(Message(region.error), "Could not find clip region 6!");
    ASSERT_EQ(Call("FreeClipRegion", {5}).error, 0);
    // A pointer, shown on the display.
    ASSERT_EQ(Call("CreatePointer", {3, OBJ_POINTER, 1}).error, 0);
    EXPECT_EQ(Number(Attribute(OBJ_POINTER, 3, ATTRWIDTH)), 16);
    EXPECT_EQ(Number(Attribute(OBJ_POINTER, 3, ATTRTYPE)), 1);
    EXPECT_EQ(Number(Attribute(OBJ_POINTER, 0, ATTRCOUNT)), 1);
    ASSERT_EQ(Call("SetPointer", {3}).error, 0);
    // The display answers with the pointer's id, 3, where it gives -1 when none is set.
    EXPECT_EQ(Number(Attribute(OBJ_DISPLAY, 0, ATTRPOINTER)), 3);
    EXPECT_EQ(Attribute(OBJ_POINTER, 4, ATTRWIDTH).error, ERR_FINDPOINTER);
    ASSERT_EQ(Call("FreePointer", {3}).error, 0);
    // Async draw jobs: their owner's answers, or -1 without a message
    // callback.
    vlAsyncDraw *job = nullptr, *silent = nullptr;
    // Only this job has a message callback. The silent one gets null in that place and answers -1
    // for its frames, while the count includes both.
    ASSERT_EQ(CreateAsyncDraw(ADF_ANIM, NoStep, nullptr, nullptr, nullptr, ThreeFrames, nullptr, &job), 0);
    ASSERT_EQ(CreateAsyncDraw(ADF_FX, NoStep, nullptr, nullptr, nullptr, nullptr, nullptr, &silent), 0);
    EXPECT_EQ(Number(Attribute(OBJ_ASYNCDRAW, job, ATTRNUMFRAMES)), 3);
    EXPECT_EQ(Number(Attribute(OBJ_ASYNCDRAW, job, ATTRCURFRAME)), 1);
    EXPECT_EQ(Number(Attribute(OBJ_ASYNCDRAW, job, ATTRTYPE)), ADF_ANIM);
    EXPECT_EQ(Number(Attribute(OBJ_ASYNCDRAW, silent, ATTRNUMFRAMES)), -1);
    EXPECT_EQ(Number(Attribute(OBJ_ASYNCDRAW, 0, ATTRCOUNT)), 2);
    EXPECT_EQ(Attribute(OBJ_ASYNCDRAW, 9, ATTRTYPE).error, ERR_FINDASYNCDRAW);
    // A job made while a display is current keeps that display from being freed, so both are
    // cancelled before the test ends.
    ASSERT_EQ(Call("CancelAsyncDraw", {static_cast<void *>(job)}).error, 0);
    ASSERT_EQ(Call("CancelAsyncDraw", {static_cast<void *>(silent)}).error, 0);
}

TEST_F(GetAttribute, EventHandlersCountsAndTypesWithoutAnswers) {
    vlDisplay *d = OpenDisplayOne({{"borderless", 1}});
    vlVmState *s = Machine();
    // A handler slot's value, by its name in any case.
    VmPushString(s, "the handler");
    // The pushed string goes into the registry and the slot keeps only its reference. The
    // attribute must give back the string itself, not that reference.
    d->handlers[DH_ONKEYDOWN].function = VmRef(s, VM_REGISTRY_INDEX);
    Result handler = Attribute(OBJ_EVENTHANDLER, "OnKeyDown", ATTRFUNCTION);
    ASSERT_EQ(handler.error, 0);
    EXPECT_EQ(handler.results[0].text, "the handler");
    EXPECT_EQ(Number(Attribute(OBJ_EVENTHANDLER, "ONKEYDOWN", ATTRUSERDATA)), 0);
    // The name is known but no handler is set, which gives 0 and no error. An unknown name is an
    // error, as "onfoo" shows below.
    EXPECT_EQ(Number(Attribute(OBJ_EVENTHANDLER, "onmusicend", ATTRFUNCTION)), 0);
    // The reference is released and the slot set back to -1 together, so the display does not keep
    // a number whose registry entry is gone.
    VmUnref(s, VM_REGISTRY_INDEX, d->handlers[DH_ONKEYDOWN].function);
    d->handlers[DH_ONKEYDOWN].function = -1;
    Result unknown = Attribute(OBJ_EVENTHANDLER, "onfoo", ATTRFUNCTION);
    EXPECT_EQ(unknown.error, ERR_UNKNOWNTAG);
    EXPECT_EQ(Message(unknown.error), "Unknown tag \"onfoo\"!");
    EXPECT_EQ(Attribute(OBJ_EVENTHANDLER, "onkeyup", ATTRWIDTH).error, ERR_UNKNOWNATTR);

    struct Case {
        int32_t type;
        Arg object;
        int32_t attribute;
        int32_t error;
        double count;  // when no error
    };
    // Counts work for types with no objects, while asking about a missing object gives that type's
    // own error. Layers differ: with none on the display the error is about layers being absent,
    // not about number 1. Type 200 is not registered, so even its count is refused.
    const Case cases[] = {
        {OBJ_VECTORPATH, 0, ATTRCOUNT, 0, 0},
        {OBJ_VECTORPATH, 0, ATTRWIDTH, ERR_UNKNOWNATTR, 0},
        {OBJ_CLIENT, 0, ATTRCOUNT, 0, 0},
        {OBJ_SAMPLE, 0, ATTRCOUNT, 0, 0},
        {OBJ_SAMPLE, 5, ATTRDURATION, ERR_FINDSAMPLE, 0},
        {OBJ_MUSIC, 5, ATTRFORMAT, ERR_FINDMUSIC, 0},
        {OBJ_ANIM, 2, ATTRWIDTH, ERR_FINDANIM, 0},
        {OBJ_ANIM, 0, ATTRCOUNT, 0, 0},
        {OBJ_SPRITE, 2, ATTRONSCREEN, ERR_FINDSPRITE, 0},
        {OBJ_BRUSH, 2, ATTRWIDTH, ERR_FINDBRUSH, 0},
        {OBJ_LAYER, 1, ATTRWIDTH, ERR_NOLAYERS, 0},
        {200, 0, ATTRWIDTH, ERR_WRONGUSAGE, 0},
        {200, 0, ATTRCOUNT, ERR_WRONGUSAGE, 0},
    };
    for (const Case &c : cases) {
        Result r = Attribute(c.type, c.object, c.attribute);
        EXPECT_EQ(r.error, c.error) << c.type << " " << c.attribute;
        // The count column means something only in rows that expect success.
        if (!c.error) {
            EXPECT_EQ(Number(r), c.count) << c.type;
        }
    }
    EXPECT_EQ(Message(Attribute(OBJ_SAMPLE, 5, ATTRPITCH).error), "Could not find sample 5!");

    // A plug-in's type answers through its message callback.
    vlObjectHeader *head = nullptr;
    int32_t type = 0;
    ASSERT_EQ(AddObjectType(&head, "testtype", PluginTypeAnswer, &type, 0), 0);
    // No object 7 was ever added to the list. The reference is passed to the callback all the
    // same, and the callback decides the answer.
    Result plugin = Attribute(type, 7, ATTRXPOS);
    ASSERT_EQ(plugin.error, 0);
    EXPECT_EQ(Number(plugin), ATTRXPOS * 1000 + 7);
    EXPECT_EQ(Number(Attribute(type, 0, ATTRCOUNT)), 0);
    // The type was registered with the address of head, a local variable, so it has to be removed
    // before the function returns.
    RemoveObjectType(type);
}

// Under a window manager the frame sizes are the ones it reports.
class GetAttributeFramed : public GetAttribute {
protected:
    // This hides the inherited suite setup, so the framed tests get a server started with a window
    // manager.
    static void SetUpTestSuite() { StartServer("1920x1080x24", true); }
};

TEST_F(GetAttributeFramed, BordersAreTheWindowManagersFrame) {
    vlDisplay *d = OpenDisplayOne({{"width", 200}, {"height", 100}});
    // Waits until the server has handled the requests sent so far, before a separate process asks
    // about the same window.
    XSync(gXDisplay, False);
    const std::string extents =
        Tool({"xprop", "-id", std::to_string(d->window->window), "_NET_FRAME_EXTENTS"});
    // The property lists left, right, top and bottom in that order. The values start at -1 so that
    // an unread one cannot pass for a frame width of 0.
    int32_t left = -1, right = -1, top = -1, bottom = -1;
    const size_t at = extents.find("= ");
    ASSERT_NE(at, std::string::npos) << extents;
    ASSERT_EQ(std::sscanf(extents.c_str() + at + 2, "%d, %d, %d, %d", &left, &right, &top, &bottom), 4);
    // A title bar must take some height. Without this check, frames of 0 everywhere would match
    // without proving anything.
    EXPECT_GT(top, 0);
    EXPECT_EQ(Number(Attribute(OBJ_DISPLAY, 0, ATTRBORDERLEFT)), left);
    EXPECT_EQ(Number(Attribute(OBJ_DISPLAY, 0, ATTRBORDERRIGHT)), right);
    EXPECT_EQ(Number(Attribute(OBJ_DISPLAY, 0, ATTRBORDERTOP)), top);
    EXPECT_EQ(Number(Attribute(OBJ_DISPLAY, 0, ATTRBORDERBOTTOM)), bottom);
    // The largest inner size is the screen less the frame on both sides: borders of 1 and 1 would
    // leave 1918.
    EXPECT_EQ(Number(Attribute(OBJ_DISPLAY, 0, ATTRMAXWIDTH)), 1920 - left - right);
    EXPECT_EQ(Number(Attribute(OBJ_DISPLAY, 0, ATTRMAXHEIGHT)), 1080 - top - bottom);
}

}  // namespace
