// What keeps a file or folder below the app home for the whole process (the
// standard settings, the secrets, the picture cache) asks this whether the
// home was set or moved since it placed its path, and where the path lies
// now. One check for all of them, so that a later home (a test's own, the
// shell's next case) is followed alike everywhere.
// Not thread-safe by itself: its owner calls it under its own lock.
#pragma once

#include "platform/AppHome.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

class HomeFollower {
public:
    // The path that place() gives under the home as it is now, when the home
    // was set or moved since the last path was taken (or none was); nothing
    // while the home stays.
    template <class Place> std::optional<std::filesystem::path> moved(Place&& place)
    {
        uint64_t moves = AppHome::moves();
        if (m_moves == moves)
            return std::nullopt;
        // The first ask for a folder may settle the home, which counts as a
        // move: the path is taken again until no move came meanwhile.
        std::filesystem::path path;
        for (;;) {
            path = place();
            const uint64_t after = AppHome::moves();
            if (after == moves)
                break;
            moves = after;
        }
        m_moves = moves;
        return path;
    }

private:
    std::optional<uint64_t> m_moves; // AppHome::moves() when the path was taken
};

} // namespace platform
