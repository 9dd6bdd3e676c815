// The subject of the string benchmarks: about 10 MB of random lower-case
// words separated by commas, with the needle "needle!" only at the end. The
// algorithm and the command benchmarks search the same text, so that their
// times compare.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace benchsubject {

constexpr size_t kSubjectSize = 10 * 1024 * 1024;

inline const std::string &Subject() {
    static const std::string subject = [] {
        std::mt19937 rng(120);
        std::string s;
        s.reserve(kSubjectSize + 16);
        while (s.size() < kSubjectSize) {
            const int length = 1 + static_cast<int>(rng() % 9);
            for (int i = 0; i < length; i++) s.push_back(static_cast<char>('a' + rng() % 26));
            s.push_back(',');
        }
        s += "needle!";
        return s;
    }();
    return subject;
}

}  // namespace benchsubject
