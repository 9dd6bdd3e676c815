// Which files a skip list and a requirement name, and the ".vlp" rule.
#include "runtime/plugins/plugin_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The skip list as the SKIPPLUGINS option leaves it: "a|b" becomes the
// names "a" and "b", each ended by a NUL, then an empty name.
std::string List(const std::string &option) {
    std::string list = option;
    for (char &c : list)
        if (c == '|') c = '\0';
    return list + '\0';
}

TEST(PluginNames, SkipList) {
    struct Case {
        const char *option;
        const char *file;
        int32_t named;
    };
    const Case cases[] = {
        {"Foo", "Foo.vlp", 1},           {"foo", "FOO.VLP", 1},          {"Foo.vlp", "foo.vlp", 1},
        {"Foo.VLP", "Foo.vlp", 1},       {"Foo", "Foobar.vlp", 0},       {"Foobar", "Foo.vlp", 0},
        {"a|Foo|b", "Foo.vlp", 1},       {"a|b", "Foo.vlp", 0},          {"*", "Anything.vlp", 1},
        {"a|*rest", "Foo.vlp", 1},       {"Foo.vlp.vlp", "Foo.vlp", 0},  {"Foo", "Foo.vlp.vlp", 0},
        {"", "Foo.vlp", 0},              {"Fo", "Foo.vlp", 0},           {"\xc4pfel", "\xe4PFEL.vlp", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.option) + " / " + c.file);
        const std::string list = List(c.option);
        EXPECT_EQ(SkipListNames(list.c_str(), c.file), c.named);
    }
    EXPECT_EQ(SkipListNames(nullptr, "Foo.vlp"), 0);
    EXPECT_EQ(SkipListNames(List("Foo").c_str(), nullptr), 0);
}

TEST(PluginNames, Requirements) {
    EXPECT_EQ(RequirementNamesFile("Foo", "Foo.vlp"), 1);
    EXPECT_EQ(RequirementNamesFile("foo.VLP", "FOO.vlp"), 1);
    EXPECT_EQ(RequirementNamesFile("Foo", "Foobar.vlp"), 0);
    EXPECT_EQ(RequirementNamesFile("Foo.vlp.vlp", "Foo.vlp"), 0);
    EXPECT_EQ(RequirementNamesFile("", ".vlp"), 1);
    EXPECT_EQ(RequirementNamesFile("Foo", "vlp"), 0);
    EXPECT_EQ(RequirementNamesFile("/tmp/Foo", "Foo.vlp"), 0);
    EXPECT_EQ(RequirementNamesModule("Foo.vlp", "foo"), 1);
    EXPECT_EQ(RequirementNamesModule("Foo", "Foo.vlp"), 0);
    EXPECT_EQ(RequirementNamesModule("Foo", nullptr), 0);
    EXPECT_EQ(RequirementNamesModule(nullptr, "Foo"), 0);
    EXPECT_EQ(HasPluginExtension("a.Vlp"), 1);
    EXPECT_EQ(HasPluginExtension("vlp"), 0);
    EXPECT_EQ(HasPluginExtension("a.vlpx"), 0);
    EXPECT_EQ(PluginStemLength("Foo.VLP"), 3u);
    EXPECT_EQ(PluginStemLength("Foo"), 3u);
}

}  // namespace
