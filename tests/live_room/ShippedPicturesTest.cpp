// The shipped pictures tell a person what each control does: two pictures of
// different meaning never carry the same pixels. A viewer on a mic sees the
// mute button and the leave-the-mic button side by side; drawn alike, he
// cannot tell which one ends his turn.
#include "platform/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Names that one control or one meaning carries in two places: they may, and
// should, look the same.
const std::vector<std::set<std::string>> kSameMeaning = {
    {"back", "back_white"},                 // the white back arrow, under two names the screens use
    {"cash", "tixian_icon"},                // the withdrawal row of the me page, old and new
    {"dengji_icon", "grade"},               // the level row
    {"gongxian_icon", "icon_list"},         // the contribution list row
    {"hcongzhi_icon", "recharge"},          // the recharge row
    {"icon_options", "shezhi_icon"},        // the settings row
    {"jiantou", "right"},                   // a row's chevron, in settings and on the recharge screen
    {"icon_anquan_nor", "icon_anquan_press"}, // the security tab item, drawn as nothing in both states
};

std::string sameMeaningGroup(const std::string& name)
{
    for (const auto& group : kSameMeaning)
        if (group.count(name))
            return *group.begin();
    return name;
}

} // namespace

TEST(ShippedPictures, NoTwoPicturesOfDifferentMeaningAreTheSame)
{
    const fs::path images = fs::path(VELMORA_RESOURCES_DIR) / "images";
    std::map<std::vector<uint8_t>, std::vector<std::string>> byPixels;
    size_t read = 0;
    for (const auto& entry : fs::directory_iterator(images)) {
        if (entry.path().extension() != ".png")
            continue;
        const auto picture = platform::Image::readPng(entry.path());
        ASSERT_TRUE(picture) << entry.path();
        std::vector<uint8_t> key = picture->bytes();
        for (int v : {picture->width(), picture->height()})
            for (int shift : {0, 8, 16, 24})
                key.push_back(uint8_t(v >> shift));
        byPixels[std::move(key)].push_back(entry.path().stem().string());
        ++read;
    }
    ASSERT_GT(read, 100u) << "the shipped pictures were not found in " << images;
    for (auto& [pixels, names] : byPixels) {
        std::sort(names.begin(), names.end());
        std::set<std::string> meanings;
        for (const auto& name : names)
            meanings.insert(sameMeaningGroup(name));
        std::string list;
        for (const auto& name : names)
            list += " " + name;
        EXPECT_EQ(meanings.size(), 1u) << "pictures of different meaning are the same pixel for pixel:" << list;
    }
}
