// What a screen shows in the tab bar: title, picture and selected picture,
// title colours and fonts per state and the title's offset. The appearance
// defaults apply to items that set no colour of their own. Main thread only.
#pragma once

#include "platform/Font.h"
#include "platform/ui/UIImage.h"

#include <map>
#include <optional>
#include <string>

namespace ui {

struct TextAttributes {
    std::optional<Color> color;
    std::optional<platform::Font> font;
};

class UITabBarItem {
public:
    std::string title;
    UIImagePtr image;
    UIImagePtr selectedImage;
    std::string badgeValue;
    Point titlePositionAdjustment;
    // By control state (normal, highlighted = selected in a tab bar).
    std::map<unsigned, TextAttributes> titleTextAttributes;

    // Defaults of every item (the appearance proxy).
    static std::map<unsigned, TextAttributes>& appearance()
    {
        static std::map<unsigned, TextAttributes> attributes;
        return attributes;
    }

    // The attribute for the state: the item's own, else the appearance's.
    TextAttributes attributesFor(unsigned state) const
    {
        TextAttributes out;
        auto pick = [&](const std::map<unsigned, TextAttributes>& table) {
            if (auto it = table.find(state); it != table.end()) {
                if (!out.color)
                    out.color = it->second.color;
                if (!out.font)
                    out.font = it->second.font;
            }
        };
        pick(titleTextAttributes);
        pick(appearance());
        if (state != 0) {
            auto fallback = attributesFor(0);
            if (!out.color)
                out.color = fallback.color;
            if (!out.font)
                out.font = fallback.font;
        }
        return out;
    }
};

} // namespace ui
