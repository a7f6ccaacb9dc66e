// A text with attributes on ranges of it, counted in UTF-16 units as the
// platform counts them: fonts and colours, links carrying data of the
// caller's, and attachments (a view or a picture of a given size) that take
// the place of the characters they cover. The whole text has one font and
// colour below the runs; a later run wins where two overlap. A value;
// main thread only, like the views it may hold.
#pragma once

#include "platform/Font.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIKitBase.h"

#include <any>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class UIView;

struct NSRange {
    static constexpr size_t notFound = std::numeric_limits<size_t>::max();
    size_t location = 0;
    size_t length = 0;
    bool operator==(const NSRange&) const = default;
    size_t end() const { return location + length; }
    bool contains(size_t unit) const { return unit >= location && unit < end(); }
};

class NSAttributedString {
public:
    struct Link {
        std::any data; // empty: a link without data
        std::optional<Color> color;
        bool underline = false;
    };
    struct Attachment {
        std::shared_ptr<UIView> view; // or
        UIImagePtr image;
        Size size;
    };
    struct Run {
        NSRange range;
        std::optional<platform::Font> font;
        std::optional<Color> color;
        std::optional<Link> link;
        std::optional<Attachment> attachment;
    };

    // Malformed UTF-8 becomes U+FFFD (one unit for one bad byte, as the
    // platform's UTF-16 helpers count it) and NUL a space, so ranges stay put.
    explicit NSAttributedString(std::string_view text = {}, platform::Font font = platform::Font::systemFont(17),
                                Color color = blackColor());

    const std::string& string() const { return m_text; }
    // In UTF-16 units.
    size_t length() const { return m_length; }
    const platform::Font& font() const { return m_font; }
    void setFont(platform::Font font) { m_font = std::move(font); }
    Color textColor() const { return m_color; }
    void setTextColor(Color color) { m_color = color; }

    // Runs on a range; a range reaching past the end is cut to it, one
    // starting past it is dropped.
    void addFont(platform::Font font, NSRange range);
    void addColor(Color color, NSRange range);
    void addLink(std::any data, std::optional<Color> color, NSRange range, bool underline = false);
    void addView(std::shared_ptr<UIView> view, Size size, NSRange range);
    void addImage(UIImagePtr image, Size size, NSRange range);
    const std::vector<Run>& runs() const { return m_runs; }

    // The first occurrence of the text, in units; location notFound if none.
    NSRange rangeOfString(std::string_view needle) const;
    // Byte offset in string() of a unit index (the end for one past it).
    size_t byteOffset(size_t unit) const;
    // Unit index of a byte offset in string().
    size_t unitIndex(size_t byte) const;

private:
    void addRun(Run run);

    std::string m_text;
    size_t m_length = 0;
    platform::Font m_font;
    Color m_color;
    std::vector<Run> m_runs;
};

} // namespace ui
