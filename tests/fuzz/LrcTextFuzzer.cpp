// Fuzz target of the time-tagged lyric text reader and the level track made
// from its lines (the same bytes as level data).
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "karaoke/lyrics/SongFileParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto& parser = SongFileParser::getInstance();
    const auto lines = parser.parseLrc(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)parser.parseWave(std::vector<uint8_t>(data, data + size), lines);
    return 0;
}
