#include "platform/ReadableText.h"

#include <pango/pango.h>

#include <vector>

namespace platform {

namespace {

size_t characterLength(unsigned char lead)
{
    if (lead >= 0xf0)
        return 4;
    if (lead >= 0xe0)
        return 3;
    if (lead >= 0xc0)
        return 2;
    return 1;
}

// Whether a regional indicator (one letter of a flag, U+1F1E6 to U+1F1FF)
// starts at `at`.
bool isRegionalIndicator(std::string_view text, size_t at)
{
    return at + 4 <= text.size() && static_cast<unsigned char>(text[at]) == 0xf0
        && static_cast<unsigned char>(text[at + 1]) == 0x9f && static_cast<unsigned char>(text[at + 2]) == 0x87
        && static_cast<unsigned char>(text[at + 3]) >= 0xa6 && static_cast<unsigned char>(text[at + 3]) <= 0xbf;
}

// The start of the grapheme (what a reader takes for one character: a letter
// with its marks, an emoji with its joiners and modifiers, a flag's two
// letters) that holds the byte at `end`, itself a character's start. Its
// context is the text before `end` and the one character at it, which the
// caller has already read. Where the text is not UTF-8 every bad byte stands
// alone. A text that is one grapheme up to `end` keeps the cut at `end`: an
// empty text says less than a mark cut off its letter.
size_t graphemeStart(std::string_view text, size_t end)
{
    if (end == 0 || end >= text.size())
        return end;
    const std::string_view window = text.substr(0, end + characterLength(static_cast<unsigned char>(text[end])));
    // The last stretch of valid UTF-8 before the cut; a bad byte is a
    // boundary of its own. No grapheme a person writes is longer than this
    // look-back, and a longer one is cut at a character: the cost of a cut
    // stays the same whatever the text before it.
    constexpr size_t kLookBack = 256;
    size_t from = end > kLookBack ? end - kLookBack : 0;
    while (from < end && (static_cast<unsigned char>(text[from]) & 0xc0) == 0x80)
        ++from;
    const char* bad = nullptr;
    while (from < window.size() && !g_utf8_validate(window.data() + from, gssize(window.size() - from), &bad))
        from = size_t(bad - window.data()) + 1;
    // Regional indicators pair from the first of a run, and Pango pairs
    // them from the look-back's start: one that starts between a flag's two
    // letters pairs each letter with the next flag's. The run before it is
    // counted back to its start (never past the text kept), and an odd
    // count moves the start back one letter.
    if (isRegionalIndicator(text, from)) {
        size_t before = 0;
        for (size_t at = from; at >= 4 && isRegionalIndicator(text, at - 4); at -= 4)
            ++before;
        if (before % 2 == 1)
            from -= 4;
    }
    if (from >= end)
        return end;
    const std::string_view valid = window.substr(from);
    std::vector<PangoLogAttr> attrs(size_t(g_utf8_strlen(valid.data(), gssize(valid.size()))) + 1);
    pango_get_log_attrs(valid.data(), int(valid.size()), -1, pango_language_from_string("und"), attrs.data(),
                        int(attrs.size()));
    // Offsets of the characters' starts, to find the last boundary at or
    // before the cut.
    size_t best = from;
    size_t index = 0;
    for (size_t at = 0; at <= end - from; at += characterLength(static_cast<unsigned char>(valid[at])), ++index) {
        if (attrs[index].is_cursor_position)
            best = from + at;
        if (at == end - from)
            break;
    }
    return best == 0 ? end : best;
}

} // namespace

std::string readableText(std::string_view text, size_t characters, size_t lines)
{
    // Stray continuation bytes start no character, so the bytes read are
    // bounded as well: a character takes at most four.
    const size_t maxBytes = characters * 4;
    size_t seen = 0; // characters started so far
    size_t linesSeen = 1;
    size_t end = 0;
    for (; end < text.size(); ++end) {
        const auto byte = static_cast<unsigned char>(text[end]);
        const bool starts = (byte & 0xc0) != 0x80;
        if (starts && seen == characters)
            break;
        if (end == maxBytes)
            break;
        if (byte == '\n' && linesSeen == lines)
            break;
        if (starts)
            ++seen;
        if (byte == '\n')
            ++linesSeen;
    }
    if (end == text.size())
        return std::string(text);
    // A cut inside a character goes back to its start.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
        --end;
    // A cut inside a grapheme goes back to its start: never a letter without
    // its accent, half a flag or a family without its last member.
    end = graphemeStart(text, end);
    std::string out(text.substr(0, end));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
        out.pop_back();
    return out + "\xe2\x80\xa6";
}

} // namespace platform
