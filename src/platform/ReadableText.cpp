#include "platform/ReadableText.h"

namespace platform {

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
    std::string out(text.substr(0, end));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
        out.pop_back();
    return out + "\xe2\x80\xa6";
}

} // namespace platform
