// JSON values of the app: nlohmann::json is the dictionary and array type.
// Parsing never throws and keeps null members (callers read them through
// their null-tolerant accessors); printing never throws either. Any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

using Json = nlohmann::json;

// The deepest nesting a text may have: printing and walking a value recurse
// once per level.
constexpr int kJsonMaxDepth = 512;
// What a text may make the parser build is estimated on its bytes before
// anything is built, and bounded for its size: time is linear in the text,
// but a few bytes can make much ("[]," or "{}," some 90 bytes each, so 64 MB
// of them took gigabytes).
// Each value: its node, and the room an array leaves to grow.
constexpr size_t kJsonValueCost = 32;
// Each array or object besides: its storage.
constexpr size_t kJsonContainerCost = 64;
// Each member of an object besides its value: its tree node and key. A
// string or key longer than a short string holds costs its length besides.
constexpr size_t kJsonMemberCost = 64;
// A text may cost this many times its size: the services' lists cost five
// to six times their text (10,000 rooms of 25 fields: 7.2 MB, 36 MB once
// built), one-letter keys of one-digit numbers sixteen and a half; texts of
// nothing but empty containers or of empty keys twenty to thirty.
constexpr size_t kJsonCostPerByte = 16;
// And this much besides, whatever its size: a short text of empty
// containers (30,000 of them, 90 KB) costs little however dense.
constexpr size_t kJsonFreeCost = size_t(2) << 20;
// And never more than this: five times the dearest list a service sends.
constexpr size_t kJsonMaxCost = size_t(128) << 20;
// The cost parseJson lets a text of that many bytes spend.
constexpr size_t jsonCostAllowed(size_t textBytes)
{
    return textBytes >= (kJsonMaxCost - kJsonFreeCost) / kJsonCostPerByte ? kJsonMaxCost
                                                                         : kJsonFreeCost + kJsonCostPerByte * textBytes;
}

// The value of a JSON text, read to its last byte; nothing when the text is
// not JSON (bad syntax, anything but white space after the value, a NUL byte
// anywhere, malformed UTF-8 in a string, empty input), is nested
// more than maxDepth levels deep or would cost more than jsonCostAllowed of
// its size (nothing of such a text is built; a text refused for its depth or
// its cost is logged once: the same text refused again, as a server
// repeating its reply sends it, is not logged again). Time and memory are
// linear in the text.
std::optional<Json> parseJson(std::string_view text, int maxDepth = kJsonMaxDepth);

// True when the text is JSON within the limits of parseJson and every object
// in it names each of its keys once. The parser keeps the last value of a
// repeated key, so a text that says two things for one key reads as the
// second: where a decision hangs on the value, such a text is no answer.
bool keysAreUnique(std::string_view text, int maxDepth = kJsonMaxDepth);

// Compact or indented text; malformed UTF-8 inside strings is printed as U+FFFD.
std::string printJson(const Json& value, bool pretty = false);

} // namespace platform
