// One theme of the hot-anchor lists with its anchors. Built by the web API
// layer from the theme reply; its display order may come from a locally
// archived theme list. Built and read on the thread that handles the reply; no lock.
#pragma once

#include "platform/KeyedArchive.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VMHotUserItem;

class VMHotUserThemeItem : public platform::Codable {
public:
    VMHotUserThemeItem();

    // copyWithZone: id, name and display order; no lists, count or type.
    std::shared_ptr<VMHotUserThemeItem> copy() const;

    // Takes the display order of the theme with the same id from the local
    // archive "HOTUSERTHEMEITEM", when there is one.
    void updateLocalSort();
    // 1 when the other theme's order is smaller, -1 when larger, 0 when equal.
    int sortWithDispOrder(const VMHotUserThemeItem& other) const;

    std::string className() const override { return "VMHotUserThemeItem"; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    void initWithCoder(platform::KeyedUnarchiver& coder) override;

    std::string hotUserThemeId;
    std::string hotUserThemeName;
    int32_t hotUserThemeNum = 0;
    std::vector<std::shared_ptr<VMHotUserItem>> hotUserList;
    std::vector<std::shared_ptr<VMHotUserItem>> themeList;
    int32_t dispOrder = 0;
    int32_t hotUserThemeType = 0;
};
