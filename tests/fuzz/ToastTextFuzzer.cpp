// Fuzz target of a toast's text: any text from outside, cut to what a person
// reads (its first characters and lines, with an ellipsis) and laid out as the
// toast lays it out. The cut text keeps within its limits, is the start of the
// text, reads as far as it keeps, and lays out into a bounded box. The first
// two bytes give the limits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Font.h"
#include "platform/ReadableText.h"
#include "platform/TextLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t characters = data[0] % 64 + 1;
    const size_t lines = data[1] % 8 + 1;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::string cut = platform::readableText(text, characters, lines);
    const std::string_view ellipsis = "\xe2\x80\xa6";
    if (cut == text)
        return 0;
    if (!cut.ends_with(ellipsis))
        __builtin_trap();
    const std::string_view kept = std::string_view(cut).substr(0, cut.size() - ellipsis.size());
    if (!text.starts_with(kept) || kept.size() > 4 * characters)
        __builtin_trap();
    const auto starts = size_t(std::count_if(kept.begin(), kept.end(),
                                             [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
    if (starts > characters || size_t(std::count(kept.begin(), kept.end(), '\n')) >= lines)
        __builtin_trap();

    // As the toast measures it: 14 points, 295 wide, any number of lines.
    platform::TextStyle style;
    style.font = platform::Font::systemFont(14);
    style.maxWidth = 295;
    style.alignment = platform::TextAlignment::Center;
    const platform::Size box = platform::TextLayout::measure(cut, style);
    // Each character on a line of its own at worst, each line under 40 points.
    if (box.height > 40.0 * double(characters + lines + 1) || box.width > 296)
        __builtin_trap();
    return 0;
}
