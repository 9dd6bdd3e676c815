// Files dropped on a display's window by a drag source on the same server
// (a python3-xlib peer): the drop list posted with the pointer's place, the
// drop accepted only while the display has an ondropfile handler, and
// sources that go away mid-drag or list a million types.
#include "display/x11/tests/support/pump_fixture.h"

#include <fstream>
#include <sstream>

#include "runtime/vm/vm_aux.h"

namespace {

using namespace pumptest;

class PumpDrop : public PumpTest {
protected:
    void TearDown() override {
        unlink(output_.c_str());
        PumpTest::TearDown();
    }
    static void InstallDropHandler(vlDisplay *d) {
        VmPushNumber(Machine(), 1);
        d->handlers[DH_ONDROPFILE].function = VmRef(Machine(), VM_REGISTRY_INDEX);
    }
    // Runs the drag source against the display while pumping; its output.
    std::string Drag(const vlDisplay *d, const std::string &mode, const std::string &uris = "") {
        Background source({"/usr/bin/python3", SourcePath("display/x11/tests/data/drag_source.py"), Id(d), mode, uris},
                          server_->Name(), output_);
        EXPECT_TRUE(PumpUntil([&source] { return source.Ended(); }, 8000));
        EXPECT_EQ(source.Wait(), 0);
        Pump();
        std::ifstream in(output_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    const std::string output_ = "/tmp/vl_drag_" + std::to_string(getpid()) + ".txt";
};

TEST_F(PumpDrop, ADropPostsTheListOfItsFilesWhereThePointerIs) {
    vlDisplay *d = OpenWith(1, Arg::Fields({{"width", 200}, {"height", 100}, {"x", 0}, {"y", 0}}));
    ASSERT_NE(d, nullptr);
    InstallDropHandler(d);
    Xdo({"mousemove", "--window", Id(d), "30", "40"});
    Pump();
    Take();
    EXPECT_EQ(Drag(d, "drop", "file:///home/u/a%20b.png\r\nfile:///tmp/c\r\n"), "status 1\nfinished 1\n");
    const std::vector<Posted> drops = OfType(Take(), EVT_DROPFILES);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].data, std::string("/home/u/a b.png\0/tmp/c\0\0", 24));
    EXPECT_EQ(drops[0].a, 30);
    EXPECT_EQ(drops[0].b, 40);
    EXPECT_EQ(drops[0].display, d);
}

TEST_F(PumpDrop, WithoutAHandlerTheDropIsRefused) {
    vlDisplay *d = OpenWith(1, Arg::Fields({{"width", 200}, {"height", 100}}));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Drag(d, "drop", "file:///tmp/c\r\n"), "status 0\nfinished 0\n");
    EXPECT_TRUE(OfType(Take(), EVT_DROPFILES).empty());
}

TEST_F(PumpDrop, SourcesThatVanishOrListAMillionTypesAreHarmless) {
    vlDisplay *d = OpenWith(1, Arg::Fields({{"width", 200}, {"height", 100}}));
    ASSERT_NE(d, nullptr);
    InstallDropHandler(d);
    // Gone before it hands over the data: nothing dropped.
    EXPECT_EQ(Drag(d, "vanish"), "status 1\n");
    EXPECT_TRUE(OfType(Take(), EVT_DROPFILES).empty());
    // Only the first 1024 types are read: the list's type is not among them.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Drag(d, "many"), "status 0\nfinished 0\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(OfType(Take(), EVT_DROPFILES).empty());
    // The window takes the next drop as ever.
    EXPECT_EQ(Drag(d, "drop", "file:///tmp/next\n"), "status 1\nfinished 1\n");
    const std::vector<Posted> drops = OfType(Take(), EVT_DROPFILES);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].data, std::string("/tmp/next\0\0", 11));
}

}  // namespace
