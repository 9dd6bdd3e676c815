// The "M.K." modules of tecnoballz-data (all but area1-game2.mod, an XM
// module under a ".mod" name) that the module tests and the benchmark
// play. Header-only.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

namespace sound_test {

inline const char *GameModuleFolder() { return "/usr/share/games/tecnoballz/musics"; }

// Full paths of those that are installed.
inline std::vector<std::string> GameModules() {
    static const char *const kNames[] = {
        "area1-game.mod",  "area2-game.mod",  "area3-game.mod",   "area4-game.mod",
        "area5-game.mod",  "fridge-in-space_from_reg-zbb.mod",    "gardien-go.mod",
        "high-score.mod",  "in-game-music-1_reg.mod",             "mon-lapin_reg-zbb.mod",
        "over-theme.mod",  "tecno-winn.mod",  "tecnoballz.mod",   "termigator_reg-zbb.mod"};
    std::vector<std::string> paths;
    for (const char *name : kNames) {
        std::string path = std::string(GameModuleFolder()) + "/" + name;
        if (access(path.c_str(), R_OK) == 0) paths.push_back(path);
    }
    return paths;
}

}  // namespace sound_test
