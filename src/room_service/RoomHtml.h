// The HTML fragments the room server sends: room broadcasts (with the
// red-packet signals they may carry) and loudspeaker lines (with their
// highlighted runs). Parsed from memory with libxml2's HTML reader; nothing
// is fetched and no entity is loaded. Pure functions; any thread. Values taken
// from the HTML are data only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace roomhtml {

struct Broadcast {
    enum class Kind { Line, CountDown, BoonId };
    Kind kind = Kind::Line;
    std::string text;                    // the line, or the countdown's text
    std::optional<std::string> control;  // the first link's address
    int64_t count = 0;                   // seconds of a countdown
    std::string boonId;                  // the red packet to grab
};

// A broadcast's line; only broadcast id 0 is searched for links and signals.
Broadcast parseBroadcast(std::string_view html, bool searchSignals);

struct LoudSpeakerLine {
    std::string text;                                   // the fragment without its tags
    std::vector<std::pair<size_t, size_t>> runs;        // highlighted runs, in UTF-16 units
};

// Nothing when the fragment is not a line to show (no div, or a "type" that
// is not "1:...:..." with at least three fields).
std::optional<LoudSpeakerLine> parseLoudSpeaker(std::string_view html);

// A link the screens may open: http, https or the app's own scheme.
bool isAllowedLink(std::string_view url);

} // namespace roomhtml
