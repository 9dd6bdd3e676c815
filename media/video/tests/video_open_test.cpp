// Choosing a video's source: the built-in CDXL reader when no plug-in
// reads the file; unreadable and unknown files give their errors.
#include <gtest/gtest.h>

#include "base/run_globals.h"
#include "media/tests/support/picture_tools.h"
#include "media/video/video_open.h"

namespace {

using picture_test::RunTool;
using picture_test::Scratch;

TEST(VideoOpen, CdxlFilesOpenWithTheBuiltInReader) {
    const std::string prefix = Scratch("open");
    // The numbers passed here come back in the checks below: 24 and 10 as the width and height,
    // and 3 as the frame count. A failed run ends the test, since nothing after it works without
    // the file.
    ASSERT_TRUE(RunTool({picture_test::Python(),
                         picture_test::SourceDir() + "/media/video/tests/support/cdxl_tool.py",
                         prefix, "24", "10", "4", "0", "3", "64", "0"}));
    const std::string path = prefix + ".cdxl";
    vlOpenedVideo v;
    ASSERT_EQ(OpenVideoSource(path.c_str(), &v), 0);
    EXPECT_EQ(v.source.kind, VIDEOSOURCE_CDXL);
    // This test never scans for plug-ins, so the source carries no plug-in pointer and the kind
    // alone names the reader.
    EXPECT_EQ(v.source.plugin, nullptr);
    EXPECT_EQ(v.info.width, 24);
    EXPECT_EQ(v.info.height, 10);
    EXPECT_EQ(v.info.channels, 1);
    EXPECT_EQ(v.fileSize, int64_t(picture_test::ReadFile(path).size()));
    EXPECT_STREQ(v.ops.GetVideoFormat(v.source.handle), "CDXL");
    EXPECT_EQ(v.ops.GetVideoFrames(v.source.handle), 3);
    CloseVideoSource(&v);
    // Closing clears the handle, so a closed record holds no pointer to a source that is gone.
    EXPECT_EQ(v.source.handle, nullptr);
}

TEST(VideoOpen, UnreadableAndUnknownFilesAreRefused) {
    const std::string text = Scratch("not_a_video.txt");
    // A hundred bytes of 'x' can be read but match no known format, while the missing file is
    // never written. The two cases therefore reach different errors: the format one and the read
    // one.
    picture_test::WriteFile(text, std::vector<uint8_t>(100, 'x'));
    const std::string missing = Scratch("missing.cdxl");
    struct Case {
        std::string path;
        vlErrorCode error;
    };
    const Case cases[] = {{text, ERR_LOADVIDEO}, {missing, ERR_READFILE}};
    for (const Case &c : cases) {
        vlOpenedVideo v;
        EXPECT_EQ(OpenVideoSource(c.path.c_str(), &v), c.error) << c.path;
        EXPECT_EQ(v.source.handle, nullptr);
        // The error argument is one global string, so the second case also shows that it is set
        // afresh for each failure.
        EXPECT_EQ(std::string(gErrorArgString), c.path);
    }
}

}  // namespace
