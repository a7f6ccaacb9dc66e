// Fuzz target of the room server's HTML fragments: broadcasts (links,
// red-packet signals, span text) and loudspeaker lines (the div's type, the
// highlighted runs and their UTF-16 ranges). The first byte picks the reader.
#include "platform/Utf16.h"
#include "room_service/RoomHtml.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string_view html(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
    case 0:
    case 1: {
        const auto cast = roomhtml::parseBroadcast(html, data[0] % 3 == 0);
        if (cast.control)
            (void)roomhtml::isAllowedLink(*cast.control);
        break;
    }
    case 2:
        if (const auto line = roomhtml::parseLoudSpeaker(html)) {
            // Every run must lie inside the text it highlights.
            const size_t units = platform::utf16::length(line->text);
            for (const auto& [start, length] : line->runs) {
                if (start + length > units)
                    std::abort();
            }
        }
        break;
    }
    return 0;
}
