// Every frame of a GIF as ImageMagick's `convert -coalesce` shows it, and
// the comparison of such frames with what the quantiser made of them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/tests/support/picture_tools.h"

namespace animtest {

// Every frame of a GIF as ImageMagick coalesces it.
inline std::vector<std::vector<uint32_t>> Coalesced(const std::string &gif) {
    std::vector<std::vector<uint32_t>> frames;
    const std::string prefix = gif + "_coalesced";
    if (!picture_test::RunTool({picture_test::Convert(), gif, "-coalesce", prefix + "_%d.ppm"})) return frames;
    for (int32_t k = 0;; k++) {
        const picture_test::Pnm p = picture_test::ReadPnm(prefix + "_" + std::to_string(k) + ".ppm");
        if (!p.ok) break;
        std::vector<uint32_t> rgb;
        for (int32_t y = 0; y < p.height; y++)
            for (int32_t x = 0; x < p.width; x++) rgb.push_back(p.Rgb(x, y));
        frames.push_back(rgb);
    }
    return frames;
}

// The quantiser keeps colours to within its histogram cells.
inline void ExpectClose(const std::vector<std::vector<uint32_t>> &want,
                        const std::vector<std::vector<uint32_t>> &got) {
    ASSERT_EQ(want.size(), got.size());
    for (size_t f = 0; f < want.size(); f++) {
        ASSERT_EQ(want[f].size(), got[f].size());
        int32_t far = 0;
        for (size_t i = 0; i < want[f].size(); i++)
            for (int32_t shift : {0, 8, 16})
                far += std::abs(int32_t(want[f][i] >> shift & 255) - int32_t(got[f][i] >> shift & 255)) > 8;
        EXPECT_EQ(0, far) << "frame " << f;
    }
}

}  // namespace animtest
