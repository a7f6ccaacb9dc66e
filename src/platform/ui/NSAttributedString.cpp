/*
 * Keeps a text as UTF-8 while counting its positions in UTF-16 units, and collects attributes as
 * runs over those positions. Each add method fills one kind of attribute in a Run and hands it to
 * addRun(), which cuts the range and appends, so m_runs stays in the order of the calls.
 * byteOffset() and unitIndex() convert between the two ways of counting.
 */
#include "platform/ui/NSAttributedString.h"

#include "platform/Utf16.h"

#include <algorithm>

namespace ui {

NSAttributedString::NSAttributedString(std::string_view text, platform::Font font, Color color)
    : m_font(std::move(font)), m_color(color)
{
    std::u16string units = platform::utf16::toUtf16(text);
    std::replace(units.begin(), units.end(), u'\0', u' ');
    // Text and length both come from the same cleaned units, so they agree even when the input was
    // malformed.
    m_text = platform::utf16::fromUtf16(units);
    m_length = units.size();
}

void NSAttributedString::addRun(Run run)
{
    // This also drops the range of a failed rangeOfString(), as notFound is never below m_length,
    // and keeps the subtraction below from wrapping.
    if (run.range.location >= m_length || run.range.length == 0)
        return;
    // With a length of 10, {7, 5} becomes {7, 3}.
    run.range.length = std::min(run.range.length, m_length - run.range.location);
    m_runs.push_back(std::move(run));
}

void NSAttributedString::addFont(platform::Font font, NSRange range)
{
    Run r;
    r.range = range;
    r.font = std::move(font);
    addRun(std::move(r));
}

void NSAttributedString::addColor(Color color, NSRange range)
{
    Run r;
    r.range = range;
    r.color = color;
    addRun(std::move(r));
}

void NSAttributedString::addLink(std::any data, std::optional<Color> color, NSRange range, bool underline)
{
    Run r;
    r.range = range;
    r.link = Link{std::move(data), color, underline};
    addRun(std::move(r));
}

void NSAttributedString::addView(std::shared_ptr<UIView> view, Size size, NSRange range)
{
    Run r;
    r.range = range;
    r.attachment = Attachment{std::move(view), nullptr, size};
    addRun(std::move(r));
}

void NSAttributedString::addImage(UIImagePtr image, Size size, NSRange range)
{
    Run r;
    r.range = range;
    r.attachment = Attachment{nullptr, std::move(image), size};
    addRun(std::move(r));
}

NSRange NSAttributedString::rangeOfString(std::string_view needle) const
{
    // find() would report an empty needle at 0, so it is ruled out first.
    const size_t at = needle.empty() ? std::string::npos : m_text.find(needle);
    if (at == std::string::npos)
        return NSRange{NSRange::notFound, 0};
    // In "éb", "b" is at byte 2 but unit 1, giving {1, 1}.
    const size_t from = unitIndex(at);
    return NSRange{from, platform::utf16::length(needle)};
}

size_t NSAttributedString::byteOffset(size_t unit) const { return platform::utf16::unitIndexToByte(m_text, unit); }

size_t NSAttributedString::unitIndex(size_t byte) const
{
    return platform::utf16::length(std::string_view(m_text).substr(0, std::min(byte, m_text.size())));
}

} // namespace ui
