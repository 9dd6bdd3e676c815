// The applet loader against applets written by the test writer: every
// section, damaged applets, packed applets (packed by python3's zlib), the
// applet behind a copy of this very program, and the vlapplet program.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/run_globals.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"
#include "platform/linux/tests/file_test_support.h"
#include "runtime/core/applet.h"
#include "runtime/core/applet_link_marker.h"
#include "runtime/core/applet_temp_files.h"
#include "runtime/core/byte_stream.h"
#include "runtime/core/settings.h"
#include "tools/applet/src/applet_writer.h"
#include "tools/applet/tests/support/run_records.h"

using namespace vlapplet;

namespace {

// Keeps what the loader reports through its sink callbacks, so that a test can compare labels and
// constants after the read. The order of the calls is preserved.
struct Recorded {
    int labelTables = 0;
    std::vector<std::pair<std::string, uint32_t>> labels;
    std::vector<std::string> constants;  // "name=text" or "name:number"
};

// The lambdas capture nothing, because they must convert to plain function pointers; the Recorded
// object reaches them through the context pointer instead. It therefore has to outlive every read
// that uses the sink.
vlAppletSink RecordingSink(Recorded *r)
{
    vlAppletSink sink{};
    sink.context = r;
    sink.beginLabels = [](void *c) { static_cast<Recorded *>(c)->labelTables++; };
    sink.label = [](void *c, const char *name, uint32_t value) {
        static_cast<Recorded *>(c)->labels.push_back({name, value});
    };
    sink.constant = [](void *c, const char *name, const char *text, double number) {
        char line[128];
        // A text pointer that is not null marks a text constant. The separator differs, "=" for
        // text and ":" for a number, so a constant delivered as the wrong kind fails the
        // comparison.
        if (text != nullptr)
            std::snprintf(line, sizeof line, "%s=%s", name, text);
        else
            std::snprintf(line, sizeof line, "%s:%g", name, number);
        static_cast<Recorded *>(c)->constants.push_back(line);
    };
    return sink;
}

// A record that frees itself.
struct Applet {
    // The record is zeroed before anything else, because the destructor frees its contents even
    // when no read took place or a read failed halfway.
    Applet() { std::memset(&record, 0, sizeof record); SetDisplaySettingDefaults(&record.display); }
    ~Applet() { FreeAppletContents(&record); }
    vlAppletRecord record;
    Recorded recorded;
    // The path is only a label here, as the bytes come from memory. It turns up again as the
    // entries' applet path and as the chunk name of line map entries that carry none.
    vlErrorCode Read(const Bytes &bytes, const char *path = "/games/demo.vla")
    {
        vlAppletSink sink = RecordingSink(&recorded);
        return ReadAppletMemory(bytes.data(), bytes.size(), &record, path, &sink);
    }
    // Walks the list from its head and returns null when the list is shorter than the index asks
    // for, which also lets a test check where the list ends.
    const vlPreloadEntry *Entry(int index) const
    {
        const vlPreloadEntry *e = record.preloadList;
        while (e != nullptr && index-- > 0)
            e = e->next;
        return e;
    }
};

const Bytes kCode = {0x1B, 'V', 'L', 'B', 1, 2, 3, 4, 5};

// An applet with every kind of section.
Bytes FullApplet()
{
    // The version comes first, so that the preload blocks below are written with their 5.3 fields.
    AppletWriter w;
    w.Version(5, 3);
    w.Info(1, "Demo");
    // The loader is expected to turn the leading 0xFF byte into a dollar sign, giving "$Id: 1.0".
    w.Info(2, "\xFF" "Id: 1.0");
    w.Info(5, "fifth");
    w.Skip({9, 9, 9});
    w.U8(4), w.U16(5), w.Append({'T', 'i', 't', 'l', 'e'});  // legacy title first
    w.U8(3), w.U16(800), w.U16(600);                         // legacy display 1 size
    w.U8(18), w.U8(1);                                        // borderless on
    w.U8(19), w.U8(0);                                        // fixed off: mask only
    w.U8(28), w.U8(1), w.U32(320), w.U32(240), w.U8(1);       // layer scaling, smooth
    w.U8(7);                                                  // desktop
    w.U8(16), w.U8(2);
    // The type, a brush id, two positions, two colours and the scale flag. The negative position
    // goes out as a 32-bit two's complement word and has to come back signed.
    w.U8(17), w.U8(4), w.U32(7), w.U32(-100000), w.U32(20), w.U32(0x112233), w.U32(0x445566), w.U8(1);
    w.U8(21), w.U8(1);
    w.U8(22), w.U16(1024), w.U16(768);
    w.U8(23), w.U8(24);
    // The linked files are written before the preload section because the first entry needs the
    // offset returned here. The second item is external: only its size 1000 and offset 2000 are
    // stored, and its returned offset is 0.
    std::vector<uint32_t> offsets = w.LinkedFiles({{"pics/logo.png", {'P', 'N', 'G', '!'}},
                                                   {"::font:Sans", {}, true, 1000, 2000}});
    std::vector<PreloadItem> entries;
    PreloadItem bg(PRELOAD_BGPIC, 1, "pics/logo.png");
    bg.dataOffset = offsets[0];
    // Equals the four data bytes of the linked picture, so the entry and the linked file describe
    // the same range.
    bg.dataSize = 4;
    bg.argumentA = 0xFF00FF;
    bg.argumentB = 1;
    bg.sourceLine = 12;
    bg.bgpic.fillStyle = FILLSTYLE_GRADIENT;
    bg.bgpic.fillColour = 0x102030;
    bg.bgpic.gradient.endColour = 0x405060;
    // Written as the 16-bit value FFD3, so the reader must extend the sign to get -45 back. The
    // brush height of -20 below tests the same for image blocks.
    bg.bgpic.gradient.angle = -45;
    bg.bgpic.gradient.stopCount = 2;
    bg.bgpic.gradient.stops[0] = {0xFF0000, 0.0};
    bg.bgpic.gradient.stops[1] = {0x0000FF, 1.0};
    bg.bgpic.scaleWidth = 50;
    entries.push_back(bg);
    PreloadItem brush(PRELOAD_BRUSH, 2, "b.png");
    brush.image.width = 10, brush.image.height = -20, brush.image.x = 3, brush.image.y = 4;
    brush.image.globalAlpha = 128, brush.image.hardware = 1, brush.image.smoothScale = 1;
    entries.push_back(brush);
    PreloadItem anim(PRELOAD_ANIM, 3, "a.gif");
    anim.image.fromDisk = 1, anim.image.frames = 8, anim.image.framesPerRow = 4, anim.image.deinterlace = 1;
    entries.push_back(anim);
    PreloadItem button(PRELOAD_BUTTON, 4, "");
    button.button = {1, 2, 30, 40};
    entries.push_back(button);
    PreloadItem sprite(PRELOAD_SPRITE, 5, "s.png");
    sprite.image.width = 16, sprite.image.frames = 6;
    entries.push_back(sprite);
    PreloadItem font(PRELOAD_FONT, 6, "Sans.font");
    // The second argument needs more than 16 bits, so a reader that took only a short word would
    // return 2.
    font.argumentA = 24, font.argumentB = 0x10002;
    entries.push_back(font);
    PreloadItem display(PRELOAD_DISPLAY, 2, "");
    vlPreloadDisplayBlock &d = display.display;
    std::snprintf(d.title, sizeof d.title, "Second");
    d.flags = DISPFLAG_ACTIVE | DISPFLAG_BORDERLESS, d.flagMask = DISPFLAG_BORDERLESS;
    d.width = 320, d.height = 200, d.colour = 0xABCDEF;
    d.dragRegionCount = 2;
    d.dragRegions[0] = {0, 1, 2, 3, 4};
    d.dragRegions[1] = {1, 5, 6, 7, 8};
    d.sizeRegionCount = 1;
    d.sizeRegions[0] = {2, 9, 10, 11, 12};
    d.fillStyle = FILLSTYLE_TEXTURE, d.textureBrush = 2;
    std::snprintf(d.pubScreen, sizeof d.pubScreen, "Workbench");
    d.orientation = 3;
    // push_back stores a copy, so every field has to be set through the reference before this
    // point.
    entries.push_back(display);
    entries.push_back(PreloadItem(PRELOAD_PLUGIN, 0, "kavro"));
    // A type without a block of its own. The writer emits just the common entry fields, and the
    // loader is expected to keep the entry instead of refusing the applet.
    entries.push_back(PreloadItem(77, 9, "future"));
    w.Preload(entries);
    // Two line map sections of different kinds follow each other; the loader must join them into
    // one list. The first has no chunk names, so its entry is expected to fall back on the applet
    // path.
    w.LineMap({{1, 100, 0, "main.vl", ""}}, false);
    w.LineMap({{101, 150, 9, "inc.vl", "inc-chunk"}}, true);
    w.Labels({{"Start", 7}, {"LOOP", 42}});
    // 3.25 has an exact binary form, so it can be compared as printed text without a rounding
    // allowance.
    w.Constants({{"#NAME", true, "Vallorium", 0}, {"#PI", false, "", 3.25}});
    w.U8(32), w.U32(99);
    w.Code(kCode);
    Bytes out = w.Finish();
    return out;
}

TEST(AppletSections, EverySectionReachesTheRecord)
{
    Applet a;
    // Any result other than 0 ends the test here, since the checks below follow pointers that a
    // failed read need not have filled.
    ASSERT_EQ(0, a.Read(FullApplet()));
    const vlAppletRecord &r = a.record;
    ASSERT_EQ(static_cast<int32_t>(kCode.size()), r.codeSize);
    EXPECT_EQ(0, std::memcmp(r.code, kCode.data(), kCode.size()));
    EXPECT_STREQ("Demo", r.info[0]);
    EXPECT_STREQ("$Id: 1.0", r.info[1]);
    // Info 3 was not written, and an absent text is expected to read as an empty string.
    EXPECT_STREQ("", r.info[2]);
    EXPECT_STREQ("fifth", r.info[4]);
    EXPECT_EQ(1, r.desktopFlag);
    EXPECT_EQ(2, r.display.displayMode);
    EXPECT_EQ(1, r.display.hideTitleBar);
    EXPECT_EQ(1024, r.display.screenWidth);
    EXPECT_EQ(768, r.display.screenHeight);
    EXPECT_EQ(24, r.display.depth);
    EXPECT_EQ(BACKFILL_PICTURE, r.display.backfill.type);
    EXPECT_EQ(7, r.display.backfill.brushId);
    EXPECT_EQ(-100000, r.display.backfill.pictureX);
    EXPECT_EQ(20, r.display.backfill.pictureY);
    EXPECT_EQ(0x112233, r.display.backfill.startColor);
    EXPECT_EQ(0x445566, r.display.backfill.endColor);
    EXPECT_EQ(1, r.display.backfill.scalePicture);

    // Display 1 of the legacy sections comes first, with the earlier title.
    const vlPreloadEntry *legacy = a.Entry(0);
    // This entry is made from the legacy sections and does not stand in the preload section. It
    // takes index 0, so the entries written by Preload start at index 1.
    ASSERT_NE(legacy, nullptr);
    EXPECT_EQ(PRELOAD_DISPLAY, legacy->type);
    EXPECT_EQ(1, legacy->id);
    auto *lb = static_cast<const vlPreloadDisplayBlock *>(legacy->block);
    EXPECT_STREQ("Title", lb->title);
    EXPECT_EQ(800, lb->width);
    EXPECT_EQ(600, lb->height);
    // No section 6 was written, so this is the position a legacy display has when the applet gives
    // none; it only happens to equal the backfill position above.
    EXPECT_EQ(-100000, lb->x);
    // Section 18 with 1 sets the borderless flag and its mask bit, while section 19 with 0 sets
    // only the mask bit for the fixed flag. Section 28 selects layer scaling with smoothing and
    // also masks auto scaling, so that flag counts as given but off. The active flag is set
    // without a mask bit.
    EXPECT_EQ(DISPFLAG_ACTIVE | DISPFLAG_BORDERLESS | DISPFLAG_LAYERSCALE | DISPFLAG_SMOOTHSCALE, lb->flags);
    EXPECT_EQ(DISPFLAG_BORDERLESS | DISPFLAG_FIXED | DISPFLAG_AUTOSCALE | DISPFLAG_LAYERSCALE |
                  DISPFLAG_SMOOTHSCALE,
              lb->flagMask);
    EXPECT_EQ(320, lb->scaleWidth);
    EXPECT_EQ(240, lb->scaleHeight);

    const vlPreloadEntry *bg = a.Entry(1);
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(PRELOAD_BGPIC, bg->type);
    EXPECT_STREQ("pics/logo.png", bg->name);
    EXPECT_EQ(4u, bg->dataSize);
    EXPECT_EQ(0xFF00FF, bg->argumentA);
    EXPECT_EQ(12, bg->sourceLine);
    EXPECT_STREQ("/games/demo.vla", bg->appletPath);
    auto *bb = static_cast<const vlPreloadBGPicBlock *>(bg->block);
    EXPECT_EQ(FILLSTYLE_GRADIENT, bb->fillStyle);
    // The block has no separate start colour on disk, so the fill colour is expected here too. The
    // second display below does the same with its display colour.
    EXPECT_EQ(0x102030, bb->gradient.startColour);
    EXPECT_EQ(0x405060, bb->gradient.endColour);
    EXPECT_EQ(-45, bb->gradient.angle);
    EXPECT_EQ(2, bb->gradient.stopCount);
    EXPECT_EQ(0x0000FF, bb->gradient.stops[1].colour);
    // The test left the centre at its default. The value crosses the file as 500000 millionths and
    // must come back as exactly 0.5.
    EXPECT_DOUBLE_EQ(0.5, bb->gradient.centreX);
    EXPECT_EQ(50, bb->scaleWidth);

    auto *brush = static_cast<const vlPreloadImageBlock *>(a.Entry(2)->block);
    EXPECT_EQ(-20, brush->height);
    EXPECT_EQ(128, brush->globalAlpha);
    EXPECT_EQ(1, brush->hardware);
    EXPECT_EQ(1, brush->smoothScale);
    auto *anim = static_cast<const vlPreloadImageBlock *>(a.Entry(3)->block);
    EXPECT_EQ(1, anim->fromDisk);
    EXPECT_EQ(8, anim->frames);
    EXPECT_EQ(4, anim->framesPerRow);
    EXPECT_EQ(1, anim->deinterlace);
    // An anim block does not store the alpha value, so the reader has to supply its own default of
    // -1.
    EXPECT_EQ(-1, anim->globalAlpha);
    // A name size of 0 gives a null name, not an empty string.
    EXPECT_EQ(nullptr, a.Entry(4)->name);
    auto *button = static_cast<const vlPreloadButtonBlock *>(a.Entry(4)->block);
    EXPECT_EQ(40, button->height);
    EXPECT_EQ(6, static_cast<const vlPreloadImageBlock *>(a.Entry(5)->block)->frames);
    EXPECT_EQ(0x10002, a.Entry(6)->argumentB);
    // A type without stored block fields ends up with a null block, so code that uses entries has
    // to look at the type first.
    EXPECT_EQ(nullptr, a.Entry(6)->block);
    auto *d = static_cast<const vlPreloadDisplayBlock *>(a.Entry(7)->block);
    EXPECT_STREQ("Second", d->title);
    EXPECT_EQ(2, d->dragRegionCount);
    EXPECT_EQ(8, d->dragRegions[1].height);
    EXPECT_EQ(1, d->sizeRegionCount);
    EXPECT_EQ(12, d->sizeRegions[0].height);
    EXPECT_EQ(FILLSTYLE_TEXTURE, d->fillStyle);
    EXPECT_EQ(0xABCDEF, d->gradient.startColour);
    EXPECT_STREQ("Workbench", d->pubScreen);
    EXPECT_EQ(3, d->orientation);
    EXPECT_STREQ("kavro", a.Entry(8)->name);
    EXPECT_EQ(77, a.Entry(9)->type);
    EXPECT_STREQ("future", a.Entry(9)->name);
    // One legacy display plus nine written entries fill the indexes 0 to 9, so index 10 must lie
    // past the end.
    EXPECT_EQ(nullptr, a.Entry(10));

    const vlLineMapEntry *m = r.lineMap;
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ("main.vl", m->fileName);
    EXPECT_STREQ("/games/demo.vla", m->chunkName);
    ASSERT_NE(m->next, nullptr);
    EXPECT_EQ(101, m->next->firstLine);
    EXPECT_EQ(9, m->next->lineOffset);
    EXPECT_STREQ("inc-chunk", m->next->chunkName);

    const vlLinkedFile *f = r.linkedFiles;
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ("pics/logo.png", f->name);
    // Both offsets came from the same value returned by LinkedFiles: one was stored by the writer
    // in the entry, the other is worked out by the loader while it walks the linked files.
    EXPECT_EQ(bg->dataOffset, f->offset);
    EXPECT_EQ(4u, f->size);
    ASSERT_NE(f->next, nullptr);
    EXPECT_STREQ("::font:Sans", f->next->name);
    EXPECT_EQ(1000u, f->next->size);
    EXPECT_EQ(2000u, f->next->offset);

    EXPECT_EQ(1, a.recorded.labelTables);
    ASSERT_EQ(2u, a.recorded.labels.size());
    EXPECT_EQ("LOOP", a.recorded.labels[1].first);
    EXPECT_EQ(42u, a.recorded.labels[1].second);
    EXPECT_EQ((std::vector<std::string>{"#NAME=Vallorium", "#PI:3.25"}), a.recorded.constants);
}

TEST(AppletSections, OlderVersionsCarryFewerFields)
{
    // Version 4.0: a brush block without hardware and scaling, an anim
    // block with only the from-disk byte, a display without fill fields.
    AppletWriter w;
    w.Version(4, 0);
    PreloadItem brush(PRELOAD_BRUSH, 2, "b.png");
    brush.image.hardware = 1;  // not written at 4.0
    brush.image.globalAlpha = 5;
    PreloadItem anim(PRELOAD_ANIM, 3, "a.gif");
    anim.image.fromDisk = 1;
    anim.image.frames = 9;  // not written before 4.1
    PreloadItem bg(PRELOAD_BGPIC, 1, "bg.png");
    bg.bgpic.fillStyle = FILLSTYLE_COLOR;  // not written before 4.7
    // At 4.0 the background picture entry has no block bytes at all, yet the loader must still
    // hand out a block with its defaults, as the checks below show.
    w.Preload({brush, anim, bg});
    w.Code({1});
    Applet a;
    ASSERT_EQ(0, a.Read(w.Finish()));
    auto *b = static_cast<const vlPreloadImageBlock *>(a.Entry(0)->block);
    EXPECT_EQ(5, b->globalAlpha);
    // The item had 1 here, so a 0 shows that neither the writer nor the reader handled the field
    // at this version.
    EXPECT_EQ(0, b->hardware);
    auto *an = static_cast<const vlPreloadImageBlock *>(a.Entry(1)->block);
    EXPECT_EQ(1, an->fromDisk);
    EXPECT_EQ(0, an->frames);
    auto *g = static_cast<const vlPreloadBGPicBlock *>(a.Entry(2)->block);
    EXPECT_EQ(FILLSTYLE_NONE, g->fillStyle);
    EXPECT_EQ(GRADIENT_LINEAR, g->gradient.type);
    EXPECT_DOUBLE_EQ(0.5, g->gradient.balance);
}

TEST(AppletSections, LegacySectionWithoutTitleAndSettingsReset)
{
    AppletWriter w;
    // This first legacy section creates display 1 with whatever title is known at that moment.
    // None is, so the default title stays and the one that follows has no effect on it.
    w.U8(6), w.U32(10), w.U32(20);  // position before any title
    w.U8(4), w.U16(3), w.Append({'L', 'a', 't'});  // too late for display 1
    w.U8(22), w.U16(300), w.U16(200);
    w.U8(17), w.U8(1), w.U32(0xFF);
    // Section 29 locks the settings and puts them back to their defaults, which wipes the screen
    // size and backfill written just before it. The backfill after it must survive, so the order
    // of these lines is what the test is about.
    w.U8(29);
    w.U8(17), w.U8(9);  // an unknown backfill type reads nothing more
    // An empty code section is valid for the loader: the applet loads with a null code pointer and
    // size 0.
    w.Code({});
    Applet a;
    ASSERT_EQ(0, a.Read(w.Finish()));
    auto *b = static_cast<const vlPreloadDisplayBlock *>(a.Entry(0)->block);
    EXPECT_STREQ("Vallorium", b->title);
    EXPECT_EQ(10, b->x);
    // Only the position was given, so the width comes from the defaults.
    EXPECT_EQ(640, b->width);
    EXPECT_EQ(DISPFLAG_ACTIVE, b->flags);
    EXPECT_EQ(1, a.record.settingsLocked);
    EXPECT_EQ(-1, a.record.display.screenWidth);
    EXPECT_EQ(9, a.record.display.backfill.type);
    EXPECT_EQ(nullptr, a.record.code);
    EXPECT_EQ(0, a.record.codeSize);
}

// Damaged applets: each row changes a good applet and names the code.
struct Damage {
    const char *what;
    Bytes bytes;
    vlErrorCode code;
};

// Builds a small applet from one callback. Without the code section the bytes from the callback
// stay at the very end, which the rows need when a field has to run out of data.
Bytes Make(void (*fill)(AppletWriter &), bool withCode = true)
{
    AppletWriter w;
    fill(w);
    if (withCode)
        w.Code(kCode);
    return w.Finish();
}

// Each row holds the finished bytes and the expected code. Data that ends too soon gives
// ERR_UNEXPECTEDEOF, while a length or count above a fixed limit gives ERR_UNKNOWNSEC even though
// the data is there. Two rows are completed later by the test, which finds them by their text, so
// those texts must stay the same in both places.
std::vector<Damage> DamageTable()
{
    std::vector<Damage> rows;
    rows.push_back({"empty", {}, ERR_NOAPPLET});
    rows.push_back({"magic only plus one", {'V', 'L', 'A', 0}, ERR_NOAPPLET});
    rows.push_back({"bad magic", {'V', 'L', 'X', 0, 1, 0, 0, 0, 0}, ERR_NOAPPLET});
    rows.push_back({"no code section", Make([](AppletWriter &w) { w.Version(5, 0); }, false), ERR_UNEXPECTEDEOF});
    // One minor step above 5.3, the newest version that the tests expect to load.
    rows.push_back({"newer version", Make([](AppletWriter &w) { w.Version(5, 4); }), ERR_APPLETVERSION});
    rows.push_back({"next major", Make([](AppletWriter &w) { w.Version(6, 0); }), ERR_APPLETVERSION});
    rows.push_back({"unknown section", Make([](AppletWriter &w) { w.U8(33); }), ERR_UNKNOWNSEC});
    rows.push_back({"tag 255", Make([](AppletWriter &w) { w.U8(255); }), ERR_UNKNOWNSEC});
    // Only the code section follows this count. The loader has to run out of data and report it,
    // whatever size the count claims.
    rows.push_back({"preload count beyond the data",
                    Make([](AppletWriter &w) { w.U8(2), w.U32(0xFFFFFFFFu); }), ERR_UNEXPECTEDEOF});
    rows.push_back({"line map count beyond the data",
                    Make([](AppletWriter &w) { w.U8(8), w.U32(1000000); }), ERR_UNEXPECTEDEOF});
    rows.push_back({"label count beyond the data",
                    Make([](AppletWriter &w) { w.U8(9), w.U32(0x80000000u); }), ERR_UNEXPECTEDEOF});
    rows.push_back({"linked file count beyond the data",
                    Make([](AppletWriter &w) { w.U8(26), w.U32(0x10000000u), w.U32(0); }), ERR_UNEXPECTEDEOF});
    rows.push_back({"linked data beyond the data",
                    Make([](AppletWriter &w) { w.U8(26), w.U32(1), w.U32(0), w.Text("x"), w.U32(0x7FFFFFFF); }),
                    ERR_UNEXPECTEDEOF});
    rows.push_back({"skipped section beyond the data",
                    Make([](AppletWriter &w) { w.U8(0), w.U32(0xFFFFFFF0u); }), ERR_UNEXPECTEDEOF});
    rows.push_back({"code beyond the data",
                    Make([](AppletWriter &w) { w.U8(1), w.U32(1000), w.Append({1, 2, 3}); }, false),
                    ERR_UNEXPECTEDEOF});
    // The code section is left out because its size word contains zero bytes, which would end the
    // string.
    rows.push_back({"info string without end",
                    Make([](AppletWriter &w) { w.U8(11), w.Append({'a', 'b', 'c'}); }, false), ERR_UNEXPECTEDEOF});
    rows.push_back({"info string too long",
                    Make([](AppletWriter &w) { w.Info(1, std::string(300, 'x')); }), ERR_UNKNOWNSEC});
    rows.push_back({"line map file name too long",
                    Make([](AppletWriter &w) { w.LineMap({{1, 2, 0, std::string(1100, 'f'), ""}}, false); }),
                    ERR_UNKNOWNSEC});
    rows.push_back({"legacy title too long",
                    Make([](AppletWriter &w) { w.U8(4), w.U16(1500), w.Append(Bytes(1500, 'T')); }),
                    ERR_UNKNOWNSEC});
    rows.push_back({"constant text without end",
                    Make([](AppletWriter &w) { w.U8(31), w.Text("#A"), w.U8(1), w.Append(Bytes(70, 'v')); }, false),
                    ERR_UNEXPECTEDEOF});
    rows.push_back({"constants without the empty name",
                    Make([](AppletWriter &w) { w.U8(31), w.Text("#A"), w.U8(0), w.Double(1.0); }, false),
                    ERR_UNEXPECTEDEOF});
    rows.push_back({"number constant cut",
                    Make([](AppletWriter &w) { w.U8(31), w.Text("#A"), w.U8(0), w.U32(1); }, false),
                    ERR_UNEXPECTEDEOF});
    rows.push_back({"65 drag regions", Make([](AppletWriter &w) {
                        PreloadItem d(PRELOAD_DISPLAY, 1, "");
                        w.Preload({d});
                    }),
                    ERR_UNKNOWNSEC});
    // (the row above is patched below: its drag region count becomes 65)
    rows.push_back({"65 gradient stops", Make([](AppletWriter &w) {
                        // 5.0 brings the gradient but not the 5.3 scaling fields. The three bytes
                        // of this section are part of the offset that the test computes for the
                        // patch.
                        w.Version(5, 0);
                        PreloadItem b(PRELOAD_BGPIC, 1, "x");
                        w.Preload({b});
                    }),
                    ERR_UNKNOWNSEC});
    rows.push_back({"display title too long", Make([](AppletWriter &w) {
                        w.U8(2), w.U32(1), w.U8(PRELOAD_DISPLAY), w.U32(1);
                        // The seven words complete the entry: name offset and size, data offset
                        // and size, two arguments and the source line. The next ten are the
                        // display fields up to the scaled height. Two empty region lists follow,
                        // so the reader arrives at the title length of 300 with all 300 characters
                        // present.
                        for (int i = 0; i < 7; i++) w.U32(0);
                        for (int i = 0; i < 10; i++) w.U32(0);
                        w.U32(0), w.U32(0), w.U16(300), w.Append(Bytes(300, 't'));
                    }),
                    ERR_UNKNOWNSEC});
    rows.push_back({"entry name beyond the data", Make([](AppletWriter &w) {
                        w.U8(2), w.U32(1), w.U8(PRELOAD_MUSIC), w.U32(1);
                        w.U32(0xFFFFFF00u), w.U32(0x200);  // name offset and size
                        for (int i = 0; i < 5; i++) w.U32(0);
                    }),
                    ERR_UNEXPECTEDEOF});
    rows.push_back({"entry name offset plus size wraps", Make([](AppletWriter &w) {
                        w.U8(2), w.U32(1), w.U8(PRELOAD_MUSIC), w.U32(1);
                        // In 32 bits this sum wraps to 0xFFFFFFFE, less than either part, so the
                        // range check must not depend on a 32-bit addition.
                        w.U32(0xFFFFFFFFu), w.U32(0xFFFFFFFFu);
                        for (int i = 0; i < 5; i++) w.U32(0);
                    }),
                    ERR_UNEXPECTEDEOF});
    rows.push_back({"version cut", Make([](AppletWriter &w) { w.U8(10), w.U8(5); }, false), ERR_UNEXPECTEDEOF});
    return rows;
}

// Patches a u32 at the first place where `from` (big-endian) appears after `after`.
void PatchU32(Bytes &b, size_t at, uint32_t value)
{
    // Overwrites four existing bytes at the index given, high byte first. It does not search or
    // grow the vector, so at + 4 must not exceed its size.
    b[at] = static_cast<uint8_t>(value >> 24);
    b[at + 1] = static_cast<uint8_t>(value >> 16);
    b[at + 2] = static_cast<uint8_t>(value >> 8);
    b[at + 3] = static_cast<uint8_t>(value);
}

TEST(AppletSections, DamagedAppletsGiveTheirCodes)
{
    std::vector<Damage> rows = DamageTable();
    for (Damage &row : rows) {
        if (std::string(row.what) == "65 drag regions") {
            // magic, tag, count, type, id, 7 words, 10 words: the drag count.
            size_t at = 4 + 1 + 4 + 1 + 4 + 28 + 40;
            // The offset adds up to 82. It holds only while this row sets no version: the display
            // block then has no fields that depend on one, and nothing precedes the preload
            // section except the magic.
            PatchU32(row.bytes, at, 65);
            // Supplies 65 regions of 20 bytes each, 1300 in all, so the read fails on the count
            // itself and not because the data ends.
            row.bytes.insert(row.bytes.begin() + at + 4, 65 * 20, 0);
        }
        if (std::string(row.what) == "65 gradient stops") {
            // 5.0 bgpic block: fill style 1, colours 8, angle 2, texture 12, then
            // the gradient: type 1, four fractions 16, the stop count.
            size_t at = 4 + 3 + 1 + 4 + 1 + 4 + 28 + 1 + 8 + 2 + 12 + 1 + 16;
            // The offset is 85. The check catches a change of the block layout that would move the
            // count past the end before the byte is written.
            ASSERT_LT(at, row.bytes.size());
            row.bytes[at] = 65;
            // Each stop takes 8 bytes, a colour and a position, so 520 bytes keep the data long
            // enough for all 65.
            row.bytes.insert(row.bytes.begin() + at + 1, 65 * 8, 0);
        }
        // A new record for every row frees whatever a refused read left behind and keeps one row
        // from affecting the next.
        Applet a;
        EXPECT_EQ(row.code, a.Read(row.bytes)) << row.what;
    }
}

TEST(AppletSections, VersionErrorsNameTheVersion)
{
    Applet refused;
    EXPECT_EQ(ERR_APPLETVERSION, refused.Read(Make([](AppletWriter &w) { w.Version(5, 4); })));
    // The error argument is a global that a later failure overwrites, so it is checked right after
    // the read that set it.
    EXPECT_STREQ("5.4", gErrorArgString);
    Applet older;
    EXPECT_EQ(0, older.Read(Make([](AppletWriter &w) { w.Version(4, 9); })));
    Applet same;
    EXPECT_EQ(0, same.Read(Make([](AppletWriter &w) { w.Version(5, 3); })));
    Applet none;
    EXPECT_EQ(ERR_NOAPPLET, none.Read({'J', 'U', 'N', 'K', 0}, "/x/junk.bin"));
    // Only the last part of the path is expected in the message argument.
    EXPECT_STREQ("junk.bin", gErrorArgString);
}

TEST(AppletSections, EveryTruncationIsRefusedCleanly)
{
    Bytes full = FullApplet();
    // Stops one byte short of the full size, so every proper prefix is tried. The names lie behind
    // the code section, so even a cut that leaves the code whole must be refused: the last entry's
    // name would then reach past the end.
    for (size_t n = 0; n < full.size(); n++) {
        Bytes cut(full.begin(), full.begin() + static_cast<long>(n));
        Applet a;
        vlErrorCode e = a.Read(cut);
        if (n <= 4)
            EXPECT_EQ(ERR_NOAPPLET, e) << n;
        else
            EXPECT_EQ(ERR_UNEXPECTEDEOF, e) << n;
    }
}

TEST(AppletSections, NothingAfterTheCodeIsRead)
{
    Bytes b = Make([](AppletWriter &w) { w.Version(4, 9); });
    // The first of these bytes is 0, the tag of a skipped section, and the bytes after it would
    // make a length far beyond the data. Success therefore shows that the section loop stops at
    // the code.
    b.insert(b.end(), {0x00, 'E', 'O', 'F', 0xEE, 0xEE});
    Applet a;
    EXPECT_EQ(0, a.Read(b));
    EXPECT_EQ(static_cast<int32_t>(kCode.size()), a.record.codeSize);
}

// ----- Loading from files -----

class AppletFiles : public ::testing::Test {
protected:
    // Loading an applet changes the working directory of the whole process, so the starting one is
    // saved here and restored in TearDown.
    void SetUp() override
    {
        char here[PATH_MAX];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        cwd_ = here;
        ResetRunRecords(&settings_, &record_);
    }
    // Runs before the members are destroyed, so the process has left the test directory when dir_
    // goes away. The link offset is global and would otherwise send a later load to the wrong
    // place in its file.
    void TearDown() override
    {
        FreeAppletContents(&record_);
        DeleteTemporaryFiles();
        gStartupOptions.linkOffset = 0;
        ASSERT_EQ(0, chdir(cwd_.c_str()));
    }
    // The path field serves both ways: it names the file to load, and after success it holds the
    // resolved path, or the unpacked temporary file for a packed applet.
    vlErrorCode Load(const std::string &path)
    {
        std::snprintf(settings_.scriptPath, sizeof settings_.scriptPath, "%s", path.c_str());
        return LoadApplet(nullptr, &settings_, &record_);
    }
    std::string Cwd()
    {
        char here[PATH_MAX];
        return getcwd(here, sizeof here) ? here : "";
    }
    std::string cwd_;
    vlRunSettings settings_;
    vlAppletRecord record_;
    vlTestDir dir_;
};

// A small applet whose preload entry points at inline data. Reading "hello" back through a file
// shows that offsets still fit after loading, packed or not.
Bytes LinkedApplet()
{
    AppletWriter w;
    w.Version(5, 3);
    std::vector<uint32_t> at = w.LinkedFiles({{"data/hello.txt", {'h', 'e', 'l', 'l', 'o'}}});
    PreloadItem file(PRELOAD_FILE, 1, "data/hello.txt");
    file.dataOffset = at[0];
    file.dataSize = 5;
    w.Preload({file});
    w.Code(kCode);
    return w.Finish();
}

// Builds a name that stands for a byte range of the applet file and reads it through the ordinary
// file functions. Any failure gives an empty string, so a comparison with the expected text fails
// too.
std::string ReadLinked(const vlLinkedFile *f, uint64_t base)
{
    char name[1200];
    if (!MakeChunkName(f->name, name, sizeof name, f->offset, f->size, static_cast<int64_t>(base), f->appletPath))
        return "";
    vlFileHandle *h = OpenFileHandle(name, FILEMODE_READ);
    if (h == nullptr)
        return "";
    char buffer[64] = {};
    // The buffer starts zeroed and the last byte is never filled, so the result is terminated. At
    // most 63 bytes are compared.
    ReadFileData(h, buffer, sizeof buffer - 1);
    CloseFileHandle(h);
    return buffer;
}

TEST_F(AppletFiles, LoadsAFileAndMovesToItsDirectory)
{
    ASSERT_EQ(0, mkdir((dir_ / "sub").c_str(), 0700));
    ASSERT_TRUE(WriteFile(dir_ / "sub/game.vla", LinkedApplet()));
    // The load below uses a relative path, so this shows that the stored path becomes absolute
    // before the directory changes; otherwise the linked data could not be opened afterwards.
    ASSERT_EQ(0, chdir(dir_.path().c_str()));
    ASSERT_EQ(0, Load("sub/game.vla"));
    EXPECT_EQ(1, settings_.isApplet);
    std::string full = dir_ / "sub/game.vla";
    char resolved[PATH_MAX];
    // The expected path is resolved as well, since the temporary directory may be reached through
    // a symbolic link.
    ASSERT_NE(realpath(full.c_str(), resolved), nullptr);
    EXPECT_STREQ(resolved, settings_.scriptPath);
    char dirResolved[PATH_MAX];
    ASSERT_NE(realpath((dir_ / "sub").c_str(), dirResolved), nullptr);
    EXPECT_EQ(std::string(dirResolved), Cwd());
    ASSERT_EQ(static_cast<int32_t>(kCode.size()), record_.codeSize);
    ASSERT_NE(record_.linkedFiles, nullptr);
    EXPECT_STREQ(resolved, record_.linkedFiles->appletPath);
    EXPECT_EQ("hello", ReadLinked(record_.linkedFiles, 0));
}

TEST_F(AppletFiles, MissingShortAndForeignFiles)
{
    EXPECT_EQ(ERR_FILEEXIST, Load(dir_ / "missing.vla"));
    // A missing file is reported with the whole path, whereas a file that is no applet is reported
    // by its name alone, as the short file shows.
    EXPECT_EQ(dir_ / "missing.vla", std::string(gErrorArgString));
    // Just the magic: a file needs at least one byte more to count as an applet.
    ASSERT_TRUE(WriteFile(dir_ / "short.vla", {'V', 'L', 'A', 0}));
    EXPECT_EQ(ERR_NOAPPLET, Load(dir_ / "short.vla"));
    EXPECT_STREQ("short.vla", gErrorArgString);
    EXPECT_EQ(0, settings_.isApplet);
    ASSERT_TRUE(WriteFile(dir_ / "text.vla", {'h', 'e', 'l', 'l', 'o', '!'}));
    EXPECT_EQ(ERR_NOAPPLET, Load(dir_ / "text.vla"));
    // A directory exists, but cannot be read as an applet.
    EXPECT_EQ(ERR_READFILE, Load(dir_.path()));
    EXPECT_EQ(dir_.path(), std::string(gErrorArgString));
}

// python3's zlib packs; the loader unpacks into a private temporary file.
TEST_F(AppletFiles, PackedAppletPackedByPython)
{
    ASSERT_TRUE(WriteFile(dir_ / "plain.vla", LinkedApplet()));
    std::string command = "python3 -c \"import zlib,sys; d=open(sys.argv[1],'rb').read(); "
                          "open(sys.argv[2],'wb').write(b'VLZ\\0'+len(d).to_bytes(4,'big')+zlib.compress(d,6))\" '" +
                          (dir_ / "plain.vla") + "' '" + (dir_ / "packed.vla") + "'";
    // Needs python3 on the search path. Its header has the same layout as the one PackApplet
    // writes, so the loader is checked against packing that does not use this writer.
    ASSERT_EQ(0, std::system(command.c_str()));
    ASSERT_EQ(0, Load(dir_ / "packed.vla"));
    std::string unpacked = settings_.scriptPath;
    // The settings now point at the unpacked copy, so linked offsets, which count in unpacked
    // bytes, apply to that file.
    EXPECT_NE(dir_ / "packed.vla", unpacked);
    EXPECT_EQ(1, TemporaryFileCount());
    struct stat st;
    ASSERT_EQ(0, stat(unpacked.c_str(), &st));
    // Only the owner may read or write the temporary file.
    EXPECT_EQ(0600u, st.st_mode & 0777u);
    EXPECT_EQ(ReadWholeFile(dir_ / "plain.vla"), ReadWholeFile(unpacked));
    // Linked data is read from the unpacked file.
    ASSERT_NE(record_.linkedFiles, nullptr);
    EXPECT_EQ(unpacked, record_.linkedFiles->appletPath);
    EXPECT_EQ("hello", ReadLinked(record_.linkedFiles, 0));
    DeleteTemporaryFiles();
    EXPECT_NE(0, access(unpacked.c_str(), F_OK));
}

TEST_F(AppletFiles, PackedByTheWriterAndDamagedPacks)
{
    Bytes packed = PackApplet(LinkedApplet());
    ASSERT_TRUE(WriteFile(dir_ / "ok.vla", packed));
    ASSERT_EQ(0, Load(dir_ / "ok.vla"));
    // The same record is filled again below, so the contents of the first load are freed before it
    // is reused.
    FreeAppletContents(&record_);
    // A cut stream, a stream of garbage, and a packed file that is no applet.
    Bytes cut(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
    ASSERT_TRUE(WriteFile(dir_ / "cut.vla", cut));
    EXPECT_EQ(ERR_ZLIBDATA, Load(dir_ / "cut.vla"));
    // The header is complete and announces 9 unpacked bytes, so the failure has to come from the
    // stream behind it.
    Bytes garbage = {'V', 'L', 'Z', 0, 0, 0, 0, 9, 0x12, 0x34, 0x56, 0x78, 0x9A};
    ASSERT_TRUE(WriteFile(dir_ / "garbage.vla", garbage));
    EXPECT_EQ(ERR_ZLIBDATA, Load(dir_ / "garbage.vla"));
    // This one unpacks without error and is refused only when the result lacks the applet magic.
    Bytes notApplet = PackApplet({'n', 'o', 'p', 'e', '!', '!'});
    ASSERT_TRUE(WriteFile(dir_ / "nope.vla", notApplet));
    EXPECT_EQ(ERR_NOAPPLET, Load(dir_ / "nope.vla"));
    // One file for each of the four loads: a failed load leaves its temporary file in place until
    // DeleteTemporaryFiles runs.
    EXPECT_EQ(4, TemporaryFileCount());
}

// The applet behind a copy of this program: the copy runs one test of its
// own, which reads its link marker and loads what is appended.
TEST_F(AppletFiles, AppendedToACopyOfThisProgram)
{
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    // readlink does not add a terminating zero, which is why one byte was held back in the call
    // above.
    self[n] = '\0';
    AppletWriter w;
    w.Version(4, 9);
    w.Skip({1, 2});
    PreloadItem display(PRELOAD_DISPLAY, 1, "");
    w.Preload({display});
    w.U8(32), w.U32(0);
    w.LineMap({{1, 5, 0, "main.vl", "main"}}, true);
    w.Code({'A', 'P', 'P', 'E', 'N', 'D', 'E', 'D'});
    Bytes applet = w.Finish();
    // Extra bytes behind the names, which the loader has to ignore when the applet ends a program
    // file as well.
    applet.insert(applet.end(), {0x00, 'E', 'O', 'F'});
    std::string copy = dir_ / "player-copy";
    ASSERT_EQ("", AppendToProgram(self, applet, copy));
    Bytes image;
    ASSERT_TRUE(ReadFile(copy, &image));
    int64_t marker = FindLinkMarker(image.data(), image.size());
    ASSERT_GE(marker, 0);
    // The variable enables the child test, which is skipped in a normal run, and the filter keeps
    // the copy from running this test again and making further copies.
    std::string command = "VL_APPLET_CHILD=1 '" + copy + "' --gtest_filter=AppendedChild.* > '" +
                          (dir_ / "child.txt") + "' 2>&1";
    int status = std::system(command.c_str());
    std::string output = ReadWholeFile(dir_ / "child.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    // The exit status alone is not enough, because a run in which the test was skipped also ends
    // with 0. The printed word proves that the load took place.
    EXPECT_NE(std::string::npos, output.find("APPENDED-OK")) << output;
    // This program itself carries no applet.
    EXPECT_EQ(VL_LINK_MARKER_NONE, LinkMarkerOffset());
}

TEST(AppendedChild, LoadsTheAppletBehindItself)
{
    if (std::getenv("VL_APPLET_CHILD") == nullptr)
        GTEST_SKIP() << "runs inside a copy of this program";
    // Reads the marker inside the running image, which AppendToProgram changed in the copy.
    uint32_t offset = LinkMarkerOffset();
    ASSERT_NE(VL_LINK_MARKER_NONE, offset);
    vlRunSettings settings;
    std::memset(&settings, 0, sizeof settings);
    SetRunSettingDefaults(&settings);
    // The structure was zeroed above and one byte is held back, so the path stays terminated.
    ssize_t n = readlink("/proc/self/exe", settings.scriptPath, sizeof settings.scriptPath - 1);
    ASSERT_GT(n, 0);
    // Must be set before the load: it tells the loader that the applet starts at this offset in
    // the program file and not at byte 0.
    gStartupOptions.linkOffset = offset;
    vlAppletRecord record;
    std::memset(&record, 0, sizeof record);
    ASSERT_EQ(0, LoadApplet(nullptr, &settings, &record));
    ASSERT_EQ(8, record.codeSize);
    EXPECT_EQ(0, std::memcmp(record.code, "APPENDED", 8));
    ASSERT_NE(record.preloadList, nullptr);
    EXPECT_EQ(PRELOAD_DISPLAY, record.preloadList->type);
    ASSERT_NE(record.lineMap, nullptr);
    EXPECT_STREQ("main", record.lineMap->chunkName);
    // A failed ASSERT returns from the test, so this line is reached only when the ones above
    // passed; the parent looks for the word in the output.
    std::printf("APPENDED-OK\n");
    FreeAppletContents(&record);
}

// The vlapplet program writes what its directives say.
TEST_F(AppletFiles, VlappletDirectives)
{
    // The test needs this variable from its environment to find the built program.
    const char *bin = std::getenv("VL_BINARY_DIR");
    ASSERT_NE(bin, nullptr);
    std::string tool = std::string(bin) + "/tools/applet/vlapplet";
    ASSERT_TRUE(WriteWholeFile(dir_ / "logo.png", "PNGDATA"));
    ASSERT_TRUE(WriteWholeFile(dir_ / "code.bin", "CODE"));
    std::string directives =
        "# a test applet\n"
        "version 5 3\n"
        "info 1 \"My Game\"\n"
        "link logo.png " + (dir_ / "logo.png") + "\n"
        "preload brush 3 logo.png link=logo.png width=64 a=0xFF00FF line=7\n"
        "preload display 1 - title=\"Main Window\" width=800 height=600 flags=0x401 mask=1\n"
        "label start 12\n"
        "label loop 30\n"
        "linemap 1 40 0 main.vl\n"
        "constant #SPEED number 2.5\n"
        "code " + (dir_ / "code.bin") + "\n";
    ASSERT_TRUE(WriteWholeFile(dir_ / "test.txt", directives));
    // Runs the same directives through both output forms; the loaded record must be the same
    // whether or not the applet was packed.
    for (bool pack : {false, true}) {
        std::string out = dir_ / (pack ? "t.vlz" : "t.vla");
        std::string command = "'" + tool + "' " + (pack ? "--vlz " : "") + "-o '" + out + "' '" + (dir_ / "test.txt") + "'";
        ASSERT_EQ(0, std::system(command.c_str())) << command;
        // Releases the record of the previous round. In the first round it is the empty record
        // from SetUp.
        FreeAppletContents(&record_);
        ASSERT_EQ(0, Load(out));
        EXPECT_STREQ("My Game", record_.info[0]);
        ASSERT_EQ(4, record_.codeSize);
        EXPECT_EQ(0, std::memcmp(record_.code, "CODE", 4));
        const vlPreloadEntry *brush = record_.preloadList;
        ASSERT_NE(brush, nullptr);
        EXPECT_EQ(PRELOAD_BRUSH, brush->type);
        EXPECT_EQ(3, brush->id);
        EXPECT_EQ(0xFF00FF, brush->argumentA);
        EXPECT_EQ(7, brush->sourceLine);
        EXPECT_EQ(64, static_cast<const vlPreloadImageBlock *>(brush->block)->width);
        ASSERT_NE(record_.linkedFiles, nullptr);
        // The link key in the directive must have been resolved to the offset and size of the
        // linked file, here the 7 bytes of "PNGDATA".
        EXPECT_EQ(brush->dataOffset, record_.linkedFiles->offset);
        EXPECT_EQ(7u, brush->dataSize);
        EXPECT_EQ("PNGDATA", ReadLinked(record_.linkedFiles, 0));
        // Entries keep the order of their directives, and with no legacy sections in this applet
        // there is no extra display in front.
        const vlPreloadEntry *display = brush->next;
        ASSERT_NE(display, nullptr);
        auto *d = static_cast<const vlPreloadDisplayBlock *>(display->block);
        EXPECT_STREQ("Main Window", d->title);
        EXPECT_EQ(0x401u, d->flags);
        EXPECT_EQ(800, d->width);
        ASSERT_NE(record_.lineMap, nullptr);
        EXPECT_EQ(40, record_.lineMap->lastLine);
    }
    // A directive it does not know is refused.
    ASSERT_TRUE(WriteWholeFile(dir_ / "bad.txt", "frobnicate 1\n"));
    std::string command = "'" + tool + "' -o '" + (dir_ / "bad.vla") + "' '" + (dir_ / "bad.txt") + "' 2>/dev/null";
    // Only the exit status is checked; the error text is discarded to keep the test output short.
    EXPECT_NE(0, std::system(command.c_str()));
}

}  // namespace
