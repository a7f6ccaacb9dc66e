#include "platform/TextMeasure.h"

#include "platform/Utf16.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

namespace {

// Width comparisons forgive rounding of sums of scaled advances.
constexpr double kEpsilon = 1e-9;

// FreeType's library and faces are not safe to share between threads, so
// every use goes through this one lock. Faces stay open until exit.
class Faces {
public:
    static Faces& instance()
    {
        static Faces faces;
        return faces;
    }

    std::mutex lock;

    // Called with the lock held.
    FT_Face open(const FontFace& face)
    {
        auto key = std::make_pair(face.file.string(), face.index);
        if (auto it = m_faces.find(key); it != m_faces.end())
            return it->second;
        if (!m_library && FT_Init_FreeType(&m_library) != 0) {
            m_library = nullptr;
            throw FontError("FreeType could not be initialised");
        }
        FT_Face opened = nullptr;
        if (FT_New_Face(m_library, key.first.c_str(), face.index, &opened) != 0 || !opened)
            throw FontError("font file could not be opened: " + key.first);
        if (!FT_IS_SCALABLE(opened) || opened->units_per_EM == 0) {
            FT_Done_Face(opened);
            throw FontError("font file has no scalable outlines: " + key.first);
        }
        m_faces.emplace(key, opened);
        return opened;
    }

private:
    Faces() = default;
    ~Faces()
    {
        for (auto& entry : m_faces)
            FT_Done_Face(entry.second);
        if (m_library)
            FT_Done_FreeType(m_library);
    }

    FT_Library m_library = nullptr;
    std::map<std::pair<std::string, int>, FT_Face> m_faces;
};

std::vector<char32_t> codePoints(std::string_view utf8)
{
    std::u16string units = utf16::toUtf16(utf8);
    std::vector<char32_t> out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(c);
    }
    return out;
}

bool isLineSeparator(char32_t c)
{
    return c == U'\n' || c == U'\r' || c == 0x2028 || c == 0x2029;
}

bool isSpace(char32_t c)
{
    return c == U' ' || c == U'\t' || c == 0x3000;
}

// Invisible format characters: joiners, marks of direction, variation
// selectors, the byte-order mark and tags.
bool isIgnorable(char32_t c)
{
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F)
        || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || (c >= 0xE0000 && c <= 0xE0FFF) || c < 0x20;
}

// Characters a line may break before and after: CJK scripts, full-width
// forms and emoji.
bool isWide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3)
        || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF)
        || (c >= 0x2600 && c <= 0x27BF) || (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Closing punctuation never starts a line; opening punctuation never ends one.
bool isClosing(char32_t c)
{
    static constexpr std::u32string_view kClosing = U",.;:?!)]}%，。、；：？！）」』】》〉〕｝…～·";
    return kClosing.find(c) != std::u32string_view::npos;
}

bool isOpening(char32_t c)
{
    static constexpr std::u32string_view kOpening = U"([{（「『【《〈〔｛“‘";
    return kOpening.find(c) != std::u32string_view::npos;
}

bool mayBreakBetween(char32_t before, char32_t after)
{
    if (isSpace(after) || isClosing(after) || isOpening(before) || isIgnorable(after))
        return false;
    if (isSpace(before))
        return true;
    return isWide(before) || isWide(after);
}

struct Glyph {
    char32_t c;
    double advance;
};

// One laid-out paragraph's line widths. Spaces where a line wraps hang past
// its end and do not count; at the paragraph's end they count up to maxWidth.
void wrapParagraph(const std::vector<Glyph>& glyphs, double maxWidth, std::vector<double>& lines)
{
    double total = 0;   // the current line including its trailing spaces
    double visible = 0; // the current line without them
    bool lineEmpty = true;
    auto newLine = [&] {
        lines.push_back(visible);
        total = visible = 0;
        lineEmpty = true;
    };
    size_t i = 0;
    while (i < glyphs.size()) {
        // One unbreakable piece: its ink, then the spaces after it.
        size_t end = i + 1;
        while (end < glyphs.size() && !mayBreakBetween(glyphs[end - 1].c, glyphs[end].c))
            ++end;
        size_t inkEnd = end;
        while (inkEnd > i && isSpace(glyphs[inkEnd - 1].c))
            --inkEnd;
        double ink = 0, spaces = 0;
        for (size_t k = i; k < inkEnd; ++k)
            ink += glyphs[k].advance;
        for (size_t k = inkEnd; k < end; ++k)
            spaces += glyphs[k].advance;

        if (!lineEmpty && total + ink > maxWidth + kEpsilon)
            newLine();
        if (ink > maxWidth + kEpsilon) {
            // A piece wider than a whole line is cut between characters, at
            // least one character per line.
            for (size_t k = i; k < inkEnd; ++k) {
                if (!lineEmpty && total + glyphs[k].advance > maxWidth + kEpsilon)
                    newLine();
                total += glyphs[k].advance;
                visible = total;
                lineEmpty = false;
            }
        } else {
            visible = total + ink;
        }
        total = visible + spaces;
        lineEmpty = false;
        i = end;
    }
    lines.push_back(std::max(visible, std::min(total, maxWidth)));
}

struct Metrics {
    FT_Face face;
    double scale; // points per font unit
    double embolden;
    double lineHeight;
};

Metrics metricsFor(Faces& faces, const Font& font)
{
    FontFace resolved = resolveFont(font);
    FT_Face face = faces.open(resolved);
    bool synthetic = resolved.syntheticBold;
    if (!font.file.empty())
        synthetic = font.bold && !(face->style_flags & FT_STYLE_FLAG_BOLD);
    double size = std::max(font.pointSize, 0.0);
    double scale = size / face->units_per_EM;
    // FreeType's own emboldening widens each glyph by a 24th of the em.
    double embolden = synthetic ? size / 24 : 0;
    return Metrics{face, scale, embolden, face->height * scale};
}

} // namespace

Size TextMeasure::boundingSize(std::string_view utf8, const Font& font, double maxWidth, double maxHeight)
{
    if (utf8.empty())
        return {};
    Faces& faces = Faces::instance();
    std::lock_guard guard(faces.lock);
    Metrics m = metricsFor(faces, font);
    bool kerning = FT_HAS_KERNING(m.face);

    std::vector<char32_t> text = codePoints(utf8);
    std::vector<double> lines;
    std::vector<Glyph> paragraph;
    FT_UInt previous = 0;
    auto finishParagraph = [&] {
        wrapParagraph(paragraph, maxWidth, lines);
        paragraph.clear();
        previous = 0;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (isLineSeparator(c)) {
            if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n')
                ++i;
            finishParagraph();
            continue;
        }
        FT_UInt glyph = FT_Get_Char_Index(m.face, c == U'\t' ? U' ' : c);
        double advance = 0;
        if (glyph != 0 || !isIgnorable(c)) {
            FT_Fixed units = 0;
            FT_Get_Advance(m.face, glyph, FT_LOAD_NO_SCALE, &units);
            advance = units * m.scale + m.embolden;
            if (kerning && previous && glyph) {
                FT_Vector kern{};
                if (FT_Get_Kerning(m.face, previous, glyph, FT_KERNING_UNSCALED, &kern) == 0 && !paragraph.empty())
                    paragraph.back().advance += kern.x * m.scale;
            }
            previous = glyph;
        }
        paragraph.push_back(Glyph{c, advance});
    }
    // A separator at the very end closes the last line rather than opening one.
    if (!paragraph.empty() || !isLineSeparator(text.back()))
        finishParagraph();

    size_t count = lines.size();
    if (m.lineHeight > 0 && maxHeight < unlimited) {
        double fitting = std::floor((maxHeight + kEpsilon) / m.lineHeight);
        if (fitting < static_cast<double>(count))
            count = std::max<size_t>(1, static_cast<size_t>(std::max(fitting, 0.0)));
    }
    Size size;
    size.width = count ? *std::max_element(lines.begin(), lines.begin() + static_cast<long>(count)) : 0;
    size.height = static_cast<double>(count) * m.lineHeight;
    return size;
}

double TextMeasure::lineHeight(const Font& font)
{
    Faces& faces = Faces::instance();
    std::lock_guard guard(faces.lock);
    return metricsFor(faces, font).lineHeight;
}

} // namespace platform
