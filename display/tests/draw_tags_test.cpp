// The draw-tag reader, the filter reader and engine, and the transform
// matrix: option tables in, records or errors out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "display/render/draw_tags.h"
#include "display/render/filters.h"
#include "display/render/transform_matrix.h"
#include "display/tests/support/brush_harness.h"
#include "imaging/ops/tone.h"

using namespace brushtest;

namespace {

// Feeds option tables and filter slots to the render code and compares the resulting numbers or
// error codes. Most reader tests go through one path: a table of named fields becomes an argument
// list, Parse runs the reader over it inside a protected call, and both outcomes come back in one
// record, so a test looks at the error before it trusts the rest. The filter engine and matrix
// tests skip the reader and call their functions directly on hand-filled structures. Error details
// sit in globals outside that record and have to be read before the next parse.
struct Parsed {
    int32_t error = 0;
    vlDrawTransform transform{};
    vlDrawTags tags{};
};

// ParseDrawTags over the arguments (the options last) with the flags.
Parsed Parse(const std::vector<Value> &arguments, int32_t flags = DRAWTAGS_DEFAULTS | DRAWTAGS_NEEDTABLE,
             int32_t index = -1) {
    Parsed p;
    // An index of 0 or less means the last argument, so four arguments give 4. A positive index
    // lets a test point the reader at a table that is not last.
    const int32_t at = index > 0 ? index : static_cast<int32_t>(arguments.size());
    const int32_t raised = RunProtected(arguments, [&](vlVmState *state) {
        // The 100 is the width that a "width" field is divided by: a width of 200 gives a scale of
        // 200 / 100 = 2.
        p.error = ParseDrawTags(state, at, 100, 50, 0, 0, 0, &p.transform, &p.tags, flags);
        return 0;
    });
    // An error can be returned by the reader or raised through the machine. A raised one replaces
    // the stored code, so tests check a single field for both.
    if (raised) p.error = raised;
    return p;
}

// The table is the only argument, so it is also the last one and the default index and flags
// apply.
Parsed ParseFields(std::vector<std::pair<std::string, Value>> fields) { return Parse({Value::Fields(fields)}); }

}  // namespace

// Good rows give the four matrix entries and the angle. In the row with both fields, a transform
// replaces the rotation: rotate 30 is given, yet the angle stays 0 and the matrix is the one
// passed in.
TEST(DrawTags, GeometryFields) {
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, Value>> fields;
        int32_t error;
        double matrix[4];
        double rotate;
    };
    // Comparisons such as x < 0 or x > 1 are false for NaN, so a plain range test would let it
    // pass. The NaN rows hold the reader to refusing it explicitly.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The matrix {0, 1, 1, 0} is refused for its zero first entry although its determinant is -1.
    // Anchors must lie within 0 to 1, hence the refusals of 1.5 and -0.1.
    const Case cases[] = {
        {"no fields", {}, 0, {1, 0, 0, 1}, 0},
        {"rotate 450 is 90", {{"rotate", 450}}, 0, {0, -1, 1, 0}, 90},
        {"scale wins over width", {{"scalex", 2}, {"width", 40}}, 0, {2, 0, 0, 1}, 0},
        {"width alone", {{"width", 200}}, 0, {2, 0, 0, 1}, 0},
        {"transform with a = 0", {{"transform", Value::List({0, 1, 1, 0})}}, ERR_WRONGUSAGE, {}, 0},
        {"transform", {{"transform", Value::List({2, 0.5, 0, 3})}, {"rotate", 30}}, 0, {2, 0.5, 0, 3}, 0},
        {"scalex 0", {{"scalex", 0}}, ERR_WRONGUSAGE, {}, 0},
        {"scalex NaN", {{"scalex", nan}}, ERR_WRONGUSAGE, {}, 0},
        {"rotate NaN", {{"rotate", nan}}, ERR_WRONGUSAGE, {}, 0},
        {"transform NaN", {{"transform", Value::List({nan, 0, 0, 1})}}, ERR_WRONGUSAGE, {}, 0},
        {"transform too short", {{"transform", Value::List({1, 0, 0})}}, ERR_MISSINGPARAMTR, {}, 0},
        {"anchorx 1.5", {{"anchorx", 1.5}}, ERR_WRONGUSAGE, {1, 0, 0, 1}, 0},
        {"anchory -0.1", {{"anchory", -0.1}}, ERR_WRONGUSAGE, {1, 0, 0, 1}, 0},
        {"anchor NaN", {{"anchorx", nan}}, ERR_WRONGUSAGE, {1, 0, 0, 1}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Parsed p = ParseFields(c.fields);
        ASSERT_EQ(p.error, c.error);
        // A refused row ends here, so the matrix and angle written in such rows are never
        // compared.
        if (c.error) continue;
        // The cosine of 90 degrees comes out near 6e-17 in doubles, not 0, so the entries need a
        // tolerance. The angle is compared exactly, since 450 - 360 has no rounding.
        for (int i = 0; i < 4; i++) EXPECT_NEAR(p.transform.matrix[i], c.matrix[i], 1e-12) << i;
        EXPECT_EQ(p.transform.rotate, c.rotate);
    }
}

TEST(DrawTags, OptionFields) {
    {
        const Parsed p = ParseFields({{"transparency", "50%"}});
        ASSERT_EQ(p.error, 0);
        // Half of 255 is 127.5, and the fraction is dropped.
        EXPECT_EQ(p.tags.transparency, 127);
        EXPECT_EQ(p.tags.anyOption, 1);
    }
    {
        const Parsed p = ParseFields({{"transparency", 300}, {"tint", 40}, {"tintcolor", 0xFF0000}});
        ASSERT_EQ(p.error, 0);
        // Numbers above the range are clamped rather than refused: 300 becomes 255.
        EXPECT_EQ(p.tags.transparency, 255);
        EXPECT_TRUE(p.tags.filters[FILTER_TINT].active);
        // Two separate fields fill one filter slot: the colour goes to the first integer argument
        // and the tint level to the second.
        EXPECT_EQ(p.tags.filters[FILTER_TINT].intArgs[0], 0xFF0000);
        EXPECT_EQ(p.tags.filters[FILTER_TINT].intArgs[1], 40);
    }
    // A negative position is an error, while one that is too high is pulled down to the top.
    EXPECT_EQ(ParseFields({{"insertpos", -1}}).error, ERR_INVINSERT);
    EXPECT_EQ(ParseFields({{"insertpos", 7}}).tags.insertPos, 1);  // no layers: at most the top + 1
    EXPECT_EQ(ParseFields({{"insertpos", "nosuchlayer"}}).error, ERR_FINDLAYER);
    EXPECT_EQ(ParseFields({{"name", ""}}).error, ERR_WRONGUSAGE);
    // 255 characters is the longest name accepted. The length check further down shows that such a
    // name is stored whole and terminated, not cut.
    EXPECT_EQ(ParseFields({{"name", std::string(256, 'n')}}).error, ERR_NAMETOOLONG);
    const Parsed named = ParseFields({{"name", std::string(255, 'n')}});
    ASSERT_EQ(named.error, 0);
    EXPECT_EQ(std::strlen(named.tags.name), 255u);
    // The shadow's fields are read only while it is on.
    EXPECT_EQ(ParseFields({{"shadowradius", 0.5}}).error, 0);
    EXPECT_EQ(ParseFields({{"shadow", 1}, {"shadowradius", 0.5}}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(ParseFields({{"shadow", 1}, {"shadowsize", -1}}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(ParseFields({{"shadow", 1}, {"shadowsigma", 0}}).error, ERR_WRONGUSAGE);
    const Parsed shadow = ParseFields({{"shadow", 1}});
    // 0x80000000 is 2147483648, one more than an int32_t can hold, so the expected value is cast
    // to the signed type of the field.
    EXPECT_EQ(shadow.tags.shadow.colour, static_cast<int32_t>(0x80000000u));
    EXPECT_EQ(shadow.tags.shadow.direction, SHDWSOUTHEAST);
    EXPECT_EQ(ParseFields({{"border", 1}, {"bordersize", 0}}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(ParseFields({{"border", 1}}).tags.border.size, 2);
}

TEST(DrawTags, WhereTheTableStands) {
    // Not the last argument: the defaults stand.
    EXPECT_EQ(Parse({Value::Fields({{"scalex", 0}}), 1}, 3, 1).error, 0);
    // Not a table: refused under flag 2 with the index as number, else ignored.
    EXPECT_EQ(Parse({1, 2, 3, 4}).error, ERR_TABEXPECTED);
    // The number is the position the reader was given, here the argument count of 4.
    EXPECT_EQ(gErrorArgNumber, 4);
    EXPECT_EQ(Parse({1, 2, 3, 4}, DRAWTAGS_DEFAULTS).error, 0);
    // Flags: no size, no rotation.
    const Parsed p = Parse({Value::Fields({{"width", 200}, {"rotate", 90}})},
                           DRAWTAGS_DEFAULTS | DRAWTAGS_NOSIZE | DRAWTAGS_NOROTATE);
    // Either field alone would change this entry: the width would make it 200 / 100 = 2 and the
    // rotation would make it cos 90 = 0. A value of 1 shows that both were ignored.
    EXPECT_EQ(p.transform.matrix[0], 1);
    EXPECT_EQ(p.transform.rotate, 0);
}

// Each refusal must also name its culprit: the field, the unknown filter, or "0" for the only
// element when it has no name.
TEST(Filters, ReaderTable) {
    struct Case {
        const char *what;
        Value filters;
        int32_t error;
        const char *errorText;
    };
    const Case cases[] = {
        {"not a table", Value(3), ERR_TABEXPECTED2, "filters"},
        {"element not a table", Value::List({5}), ERR_TABEXPECTED2, "filters"},
        {"no name", Value::List({Value::Fields({{"priority", 1}})}), ERR_NOFILTERNAME, "0"},
        {"unknown", Value::List({Value::Fields({{"name", "fog"}})}), ERR_UNKNOWNFILTER, "fog"},
        {"name a number", Value::List({Value::Fields({{"name", Value::List({})}})}), ERR_STRTABLEARG, "name"},
        {"bad argument", Value::List({Value::Fields({{"name", "blur"}, {"args", Value::List({"x"})}})}),
         ERR_NUMTABLEARG, "args"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Parsed p = ParseFields({{"filters", c.filters}});
        EXPECT_EQ(p.error, c.error);
        // The text is a global that a later failure can overwrite, so it is compared straight
        // after its own parse.
        EXPECT_STREQ(gErrorArgString, c.errorText);
    }
    const Parsed p = ParseFields({{"filters", Value::List({
                                                  Value::Fields({{"name", "BLUR"}}),
                                                  Value::Fields({{"name", "tint"},
                                                                 {"args", Value::List({0xFF0000, "50%"})}}),
                                                  Value::Fields({{"name", "swirl"}, {"priority", 9}}),
                                                  Value::Fields({{"name", "swirl"}, {"disable", 1}}),
                                                  Value::Fields({{"name", "waterripple"},
                                                                 {"args", Value::List({8, 2, 3, 0.25})}}),
                                              })}});
    ASSERT_EQ(p.error, 0);
    const vlFilterSlot *f = p.tags.filters;
    EXPECT_TRUE(f[FILTER_BLUR].active);
    EXPECT_EQ(f[FILTER_BLUR].priority, 0);
    // No arguments were given for this filter, so 5 is its default. The upper-case "BLUR" still
    // found the slot.
    EXPECT_EQ(f[FILTER_BLUR].floatArgs[0], 5.0f);
    EXPECT_EQ(f[FILTER_TINT].intArgs[0], 0xFF0000);
    EXPECT_EQ(f[FILTER_TINT].intArgs[1], 127);
    // The list names this filter twice, first with priority 9 and then with disable. The later
    // entry switches off what the earlier one switched on.
    EXPECT_FALSE(f[FILTER_SWIRL].active);
    EXPECT_EQ(f[FILTER_WATERRIPPLE].intArgs[0], 8);
    EXPECT_EQ(f[FILTER_WATERRIPPLE].intArgs[2], 3);
    // Arguments are spread over two arrays by type: 8, 2 and 3 are integers, so the fourth, 0.25,
    // lands in the first float place. The fifth was left out.
    EXPECT_EQ(f[FILTER_WATERRIPPLE].floatArgs[0], 0.25f);
    EXPECT_EQ(f[FILTER_WATERRIPPLE].floatArgs[1], 0.5f);  // its default
    EXPECT_EQ(p.tags.anyOption, 1);
}

// Inverting and then toning gives other colours than the reverse order, so comparing with the two
// operations done by hand reveals which one ran first.
TEST(Filters, HigherPriorityRunsFirst) {
    gDisplayPixelFormat = PIXFMT_ARGB32;
    vlFilterSlot slots[VL_FILTER_COUNT] = {};
    // Defaults go in before the active flags and the priority, which then override them.
    for (int32_t i = 0; i < VL_FILTER_COUNT; i++) SetFilterDefaults(&slots[i], i);
    slots[FILTER_SEPIATONE].active = 1;
    slots[FILTER_INVERT].active = 1;
    slots[FILTER_INVERT].priority = 10;
    // Every call returns a new bitmap with the same gradient. The largest pixel is 4 * 0x102030 +
    // 3 * 0x050403 = 0x4F8CC9, so no channel carries into the next.
    auto picture = [] {
        vlBitMap *b = AllocBitMap(4, 4);
        for (int32_t y = 0; y < 4; y++)
            for (int32_t x = 0; x < 4; x++) WriteBitMapPixel(b, x, y, 0x102030u * (x + 1) + 0x050403u * y, 0);
        return b;
    };
    vlBitMap *filtered = picture(), *expected = picture();
    ASSERT_EQ(ApplyFilters(slots, filtered, nullptr, nullptr, 4, 4, 0), 0);
    InvertBitMap(expected, 4, 4, nullptr);
    // 204 has to equal the level that the sepia slot got from its defaults, since the test sets no
    // argument there.
    SepiaBitMap(expected, 4, 4, 204);
    for (int32_t y = 0; y < 4; y++)
        for (int32_t x = 0; x < 4; x++)
            EXPECT_EQ(ReadBitMapPixel(filtered, x, y, 0), ReadBitMapPixel(expected, x, y, 0)) << x << "," << y;
    // Only the geometric filters run on borders: neither of these.
    vlBitMap *untouched = picture(), *original = picture();
    // The last argument, 1, selects the border pass. Both filters are still active, yet the call
    // must succeed and leave the pixels alone.
    ASSERT_EQ(ApplyFilters(slots, untouched, nullptr, nullptr, 4, 4, 1), 0);
    EXPECT_EQ(ReadBitMapPixel(untouched, 2, 2, 0), ReadBitMapPixel(original, 2, 2, 0));
    for (vlBitMap *b : {filtered, expected, untouched, original}) FreeBitMap(b);
}

TEST(TransformMatrix, BuildAndClassify) {
    vlDrawTransform t{};
    BuildTransformMatrix(&t, 0, 0, 10, 10, 1, 1, 90);
    EXPECT_NEAR(t.matrix[0], 0, 1e-12);
    EXPECT_NEAR(t.matrix[1], -1, 1e-12);
    EXPECT_NEAR(t.matrix[2], 1, 1e-12);
    EXPECT_NEAR(t.matrix[3], 0, 1e-12);
    ClassifyTransform(&t);
    EXPECT_EQ(t.rotateSkew, 0);  // a rotation with equal scales
    // A target size wins over the scales: 20 / 10 = 2 and 5 / 10 = 0.5, with both factors of 3
    // ignored.
    BuildTransformMatrix(&t, 20, 5, 10, 10, 3, 3, 0);
    EXPECT_EQ(t.matrix[0], 2);
    EXPECT_EQ(t.matrix[3], 0.5);
    t = vlDrawTransform{};
    // Unequal scales under a rotation set the flag, and the decomposition must recover the 2 and 1
    // from the mixed matrix.
    BuildTransformMatrix(&t, 0, 0, 10, 10, 2, 1, 30);
    ClassifyTransform(&t);
    EXPECT_EQ(t.rotateSkew, 1);
    EXPECT_NEAR(t.decomposedX, 2, 1e-9);
    EXPECT_NEAR(t.decomposedY, 1, 1e-9);
    t = vlDrawTransform{};
    t.explicitSet = 1;
    const double m[4] = {1, 0.5, 0, 1};
    std::memcpy(t.explicitMatrix, m, sizeof m);
    // With explicitSet on, the stored matrix is used and the factors of 3 leave its 0.5 unchanged.
    // Its rows (1, 0.5) and (0, 1) have a dot product of 0.5, so they are not perpendicular as
    // those of a rotation would be.
    UpdateTransformMatrix(&t, 3, 3);
    EXPECT_EQ(t.matrix[1], 0.5);
    ClassifyTransform(&t);
    EXPECT_EQ(t.rotateSkew, 1);  // a shear has no rotation
}
