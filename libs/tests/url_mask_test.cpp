// Passwords of URLs are hidden in trace text; everything else stays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/url_mask.h"

namespace {

TEST(UrlMask, Table) {
    struct Case {
        std::string in, out;
    };
    for (const Case &c : std::vector<Case>{
             {"ftp://user:secret@host/file", "ftp://user:***@host/file"},
             {"http://a:b@h", "http://a:***@h"},
             {"x \"https://me:p%40ss:word@example.org:8080/x?y\" z", "x \"https://me:***@example.org:8080/x?y\" z"},
             {"http://host/path:with@signs", "http://host/path:with@signs"},
             {"http://user@host/", "http://user@host/"},
             {"http://host:80/", "http://host:80/"},
             {"no url here: a@b", "no url here: a@b"},
             {"two ftp://a:1@x and ftp://b:2@y", "two ftp://a:***@x and ftp://b:***@y"},
             {"://", "://"},
             {"end http://u:", "end http://u:"},
             {"", ""},
         }) {
        EXPECT_EQ(MaskUrlPasswords(c.in.data(), c.in.size()), c.out) << c.in;
    }
}

}  // namespace
