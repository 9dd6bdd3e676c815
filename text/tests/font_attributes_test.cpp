// The display's font attributes in GetAttribute: those of the current
// font, the built-in bitmap font until another is set, and none without
// the text library.
#include <gtest/gtest.h>

#include "display/display_hooks.h"
#include "display/graphics/get_attribute.h"
#include "display/tests/support/brush_harness.h"
#include "runtime/core/errors.h"
#include "text/text_layers.h"
#include "text/text_library.h"

namespace {

using namespace brushtest;

class FontAttributes : public BrushTest {
protected:
  static void SetUpTestSuite() {
    static const int32_t registered = RegisterTextLibrary(Machine());
    ASSERT_EQ(registered, 0);
    InstallTextLayerHooks();  // as the player's start-up does
  }
};

Value Attribute(int32_t attribute) {
  const Outcome o = Call("GetAttribute", {OBJ_DISPLAY, 90, attribute});
  EXPECT_EQ(o.error, 0) << attribute;
  return o.results.empty() ? Value() : o.results[0];
}

TEST_F(FontAttributes, TheCurrentFontIsDescribed) {
  OffscreenDisplay d;
  struct Font {
    const char *what;
    std::vector<Value> setFont;
    const char *name; // nullptr: any
    int32_t ascender, descender, size, scalable, antialias;
  };
  const Font fonts[] = {
      // topaz 8: eight rows, the baseline after the sixth.
      {"topaz", {":::default_bitmap", 8}, "topaz", 6, 2, 8, 0, 0},
      {"Vera Sans Mono",
       {"/usr/share/fonts/truetype/ttf-bitstream-vera/VeraMono.ttf", 30,
        Value::Fields({{"engine", 4}})},
       "Bitstream Vera Sans Mono",
       -1,
       -1,
       30,
       1,
       1},
  };
  for (const Font &f : fonts) {
    SCOPED_TRACE(f.what);
    ASSERT_EQ(Error("SetFont", f.setFont), 0);
    const Value name = Attribute(ATTRFONTNAME);
    ASSERT_EQ(name.type, VM_TSTRING);
    EXPECT_EQ(name.text, f.name);
    const double ascender = Attribute(ATTRFONTASCENDER).number,
                 descender = Attribute(ATTRFONTDESCENDER).number;
    if (f.ascender >= 0) {
      EXPECT_EQ(ascender, f.ascender);
      EXPECT_EQ(descender, f.descender);
    } else {
      // A line of the font is as high as both together.
      const Outcome height = Call("TextHeight", {"Ag"});
      ASSERT_EQ(height.error, 0);
      EXPECT_GT(ascender, descender);
      EXPECT_EQ(ascender + descender, height.results[0].number);
    }
    EXPECT_EQ(Attribute(ATTRFONTSIZE).number, f.size);
    EXPECT_EQ(Attribute(ATTRFONTSCALABLE).number, f.scalable);
    EXPECT_EQ(Attribute(ATTRFONTAA).number, f.antialias);
  }
  ASSERT_EQ(Error("SetFont", {":::default_bitmap", 8}), 0);
  // Without the text library there is no font to describe.
  auto hook = gDisplayHooks.PushTextAttribute;
  gDisplayHooks.PushTextAttribute = nullptr;
  EXPECT_EQ(Call("GetAttribute", {OBJ_DISPLAY, 90, ATTRFONTNAME}).error,
            ERR_DEFFONT);
  gDisplayHooks.PushTextAttribute = hook;
}

} // namespace
