// Fuzz target of the lyric XML reader with its singer parts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "karaoke/lyrics/SongFileParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)SongFileParser::getInstance().parseXml(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
