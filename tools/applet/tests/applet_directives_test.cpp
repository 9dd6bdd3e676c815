// Applets written from directives: one without code is refused and nothing
// is written; a code file or given code makes the code section.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/tests/file_test_support.h"
#include "tools/applet/src/applet_directives.h"

namespace {

struct CodeCase {
    const char *name;
    const char *directives;  // text of the directive file, NULL for none
    bool codeFile;           // --code names a file of three bytes
    bool emptyCodeFile;      // --code names an empty file
    const char *error;       // expected error, "" when the applet is written
};

const CodeCase kCases[] = {
    {"NoCodeAtAll", nullptr, false, false, "no code section"},
    {"DirectivesWithoutCode", "version 5 3\ninfo 1 \"x\"\n", false, false, "no code section"},
    {"EmptyCodeFile", nullptr, false, true, "the code section is empty"},
    {"CodeOption", nullptr, true, false, ""},
    {"CodeDirective", "version 5 3\ncode CODEFILE\n", false, false, ""},
};

class AppletDirectives : public ::testing::TestWithParam<CodeCase> {};

TEST_P(AppletDirectives, CodeSectionIsRequired) {
    const CodeCase &c = GetParam();
    vlTestDir dir;
    ASSERT_TRUE(WriteWholeFile(dir / "code.vlb", "abc"));
    ASSERT_TRUE(WriteWholeFile(dir / "empty.vlb", ""));
    vlapplet::AppletJob job;
    job.output = dir / "out.vla";
    if (c.directives) {
        std::string text = c.directives;
        const size_t at = text.find("CODEFILE");
        if (at != std::string::npos) text.replace(at, 8, dir / "code.vlb");
        ASSERT_TRUE(WriteWholeFile(dir / "applet.txt", text));
        job.directives = dir / "applet.txt";
    }
    if (c.codeFile) job.codeFile = dir / "code.vlb";
    if (c.emptyCodeFile) job.codeFile = dir / "empty.vlb";
    const std::string error = vlapplet::WriteAppletFromDirectives(job);
    if (c.error[0] == '\0') {
        EXPECT_EQ(error, "");
        EXPECT_TRUE(FileExists(job.output));
    } else {
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_FALSE(FileExists(job.output));
    }
}

INSTANTIATE_TEST_SUITE_P(Applets, AppletDirectives, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CodeCase> &info) { return info.param.name; });

}  // namespace
