// The main job's scripted session (scripts/session.txt) against the sandbox,
// read back as a person would: every screen it kept is a real screen of the
// app, said by the dumpTree text kept beside its picture, the room's player
// shows a picture and the anchor sees his camera.
#include "SandboxFixture.h"

#include "platform/Image.h"
#include "support/DumpFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Frame = test_support::DumpFrame;

// Colours in a part of the picture, and how much of it the commonest covers.
struct Variety {
    size_t colours = 0;
    double commonest = 1;
};

Variety variety(const platform::Image& picture, Frame area)
{
    std::map<uint32_t, size_t> counts;
    size_t all = 0;
    const int x0 = std::max(0, int(area.x)), y0 = std::max(0, int(area.y));
    const int x1 = std::min(picture.width(), int(area.x + area.w)), y1 = std::min(picture.height(), int(area.y + area.h));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const auto p = picture.pixel(x, y);
            ++counts[uint32_t(p.r) << 24 | uint32_t(p.g) << 16 | uint32_t(p.b) << 8 | p.a];
            ++all;
        }
    Variety v;
    v.colours = counts.size();
    size_t most = 0;
    for (const auto& [colour, n] : counts)
        most = std::max(most, n);
    v.commonest = all ? double(most) / all : 1;
    return v;
}

// The demo stream is ffmpeg's testsrc2: bars of fully saturated colours.
// How many of the six (red, green, blue, yellow, cyan, magenta) cover at
// least a twentieth of the area each; a blurred avatar, a grey placeholder
// or a black player has none.
size_t saturatedBars(const platform::Image& picture, Frame area)
{
    std::map<int, size_t> counts;
    size_t all = 0;
    const int x0 = std::max(0, int(area.x)), y0 = std::max(0, int(area.y));
    const int x1 = std::min(picture.width(), int(area.x + area.w)), y1 = std::min(picture.height(), int(area.y + area.h));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const auto p = picture.pixel(x, y);
            ++all;
            const auto level = [](int c) { return c >= 200 ? 1 : c <= 60 ? 0 : -1; };
            const int r = level(p.r), g = level(p.g), b = level(p.b);
            if (r < 0 || g < 0 || b < 0)
                continue;
            const int family = r << 2 | g << 1 | b;
            if (family != 0 && family != 7)  // neither black nor white
                ++counts[family];
        }
    size_t bars = 0;
    for (const auto& [family, n] : counts)
        bars += all && double(n) / all >= 0.05;
    return bars;
}

// The text of the first label after the one that reads `label` in a dump:
// the figure a caption stands beside ("" when there is none).
std::string textAfter(const std::string& dump, const std::string& label, size_t from = 0)
{
    const std::string quote = "text=\"";
    const auto at = dump.find(quote + label + "\"", from);
    if (at == std::string::npos)
        return {};
    auto next = dump.find(quote, at + quote.size() + label.size());
    if (next == std::string::npos)
        return {};
    next += quote.size();
    return dump.substr(next, dump.find('"', next) - next);
}

// The room's earnings pill: "辉晶", its arrow, then the figure.
std::string earningsShown(const std::string& dump) { return textAfter(dump, "辉晶"); }

long long number(const std::string& text)
{
    try {
        return std::stoll(text);
    } catch (...) {
        return -1;
    }
}

// What each kept screen must show, by the name the session gave it: texts
// of the real screen, none of which a placeholder would have.
struct Expected {
    const char* name;
    std::vector<std::string> texts;
};

} // namespace

TEST(SessionScreens, EveryKeptScreenIsTheRealOneAndThePlayerShowsAPicture)
{
    SandboxFixture sandbox;
    ASSERT_EQ(sandbox.error(), "");
    const auto run = sandbox.runClient({"--script", VELMORA_SOURCE_DIR "/scripts/session.txt"},
                                       std::chrono::milliseconds(390000));
    ASSERT_TRUE(run.ended) << run.output;
    ASSERT_EQ(run.status, 0) << run.output;
    const auto kept = linesWith(run.output, {"snapshot", " screens in "});
    ASSERT_EQ(kept.size(), 1u) << run.output;
    const std::string marker = " screens in ";
    const std::filesystem::path folder = kept[0].substr(kept[0].find(marker) + marker.size());

    const Expected table[] = {
        // The logged-in user lands on the home tab: the tab bar and the
        // hot list's viewer counts.
        {"logged-in", {"LCTabBarD"}},
        // The room list is the home tab with the demo rooms and their counts.
        {"rooms", {"人在看", "XXHomeCtrl"}},
        // The room screen, entered from the home tab's cell, its player
        // showing the decoded stream.
        {"room", {"VMDirectSeedingCtrl", "image=closeButton", "XXBiliVideoView", "MediaPlayerView", "picture=320x240"}},
        // The line said through the chat input, in the room's chat, under
        // the audience strip.
        {"room-chat", {"Sandbox user: Hello from velmora!", "VMFansListView", "MyButton tag=12306"}},
        // The gift given through the bar's gift panel: its banner crosses
        // the room (or, with every banner lane taken by the simulated
        // viewers' gifts, its line goes to the chat, as the room does), and
        // the panel shows the gift picked at the count given.
        {"gift", {"Sandbox user送给Anchor Lin", "text=\"X11\"", "title=\"赠送\""}},
        // A viewer's card from the audience strip: follow and give.
        {"user-card", {"澄屿号:", "title=\"关注\"", "title=\"送礼\""}},
        // The gift panel from the card: the gift meant for that viewer, the
        // balance's recharge link and the give button.
        {"gift-panel", {"text=\"送给", "title=\"充值 >\"", "title=\"赠送\""}},
        // The multi-mic room: mic 2's speaker in the small circle at the right.
        {"mic-room", {"VMDirectSeedingCtrl", "XXZovuMediaView"}},
        // The me page, third tab.
        {"me-page", {"XXNewPersionCtrl", "text=\"充值\"", "text=\"粉丝\""}},
        // The recharge screen from it: the balance after the gift and the
        // package of 8400 bought, and the store's packages.
        {"recharge", {"VMDirectRechargeCtrl", "text=\"9389\"", "text=\"8400\"", "text=\"16800\""}},
        // The anchor's pre-live panel with the theme typed, the room screen
        // live, and the finish panel with the server's figures.
        // Both over the anchor's own camera picture (the synthetic camera's
        // frames at the broadcast's size).
        {"pre-live", {"VMDirectReadyView", "text=\"Evening live\"", "title=\"开始直播\"", "CameraPreviewView",
                      "picture=432x768"}},
        {"live", {"VMDirectSeedingCtrl", "text=\"澄屿号：1001\"", "CameraPreviewView", "picture=432x768"}},
        {"finish", {"VMDirectFinishView", "直播已结束", "返回首页"}},
        // Back on the home tab.
        {"left-room", {"XXHomeCtrl", "人在看"}},
    };
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".png")
            names.insert(entry.path().filename().string());
    ASSERT_FALSE(names.empty()) << folder;
    std::set<std::string> checked;
    long long roomEarnings = -1;
    for (const auto& file : names) {
        SCOPED_TRACE(file);
        const auto png = folder / file;
        auto txt = png;
        txt.replace_extension(".txt");
        const std::string dump = SandboxFixture::readFile(txt);
        ASSERT_NE(dump.find("UIWindow"), std::string::npos) << "no screen text beside the picture";
        const auto picture = platform::Image::readPng(png);
        ASSERT_TRUE(picture.has_value());
        const auto whole = variety(*picture, {0, 0, double(picture->width()), double(picture->height())});
        EXPECT_GE(whole.colours, 3u);
        EXPECT_LT(whole.commonest, 0.95);
        // "NN-name.png": the name the session gave it.
        const std::string name = png.stem().string().substr(3);
        for (const auto& expected : table) {
            if (name != expected.name)
                continue;
            checked.insert(name);
            for (const auto& text : expected.texts)
                EXPECT_NE(dump.find(text), std::string::npos) << text << " is not on the screen:\n" << dump;
        }
        // Kept once its screen has settled: no picture still shows the
        // placeholder it has while its own is on the way.
        for (const char* placeholder : {"=Default_Image", "=Default_gift"})
            EXPECT_EQ(dump.find(placeholder), std::string::npos) << "kept before it settled (" << placeholder << "):\n"
                                                                  << dump;
        if (name == "gift" || name == "gift-panel") {
            // The open panel is the sheet in front: the chat list is not
            // drawn (a hidden view is not in the dump) while it is open.
            EXPECT_NE(dump.find("VMDirectGiftCoverView"), std::string::npos) << dump;
            EXPECT_EQ(dump.find("XXChatCell"), std::string::npos) << "chat lines under the open gift panel:\n" << dump;
        }
        if (name == "user-card")
            EXPECT_EQ(dump.find("VMDirectGiftCoverView"), std::string::npos) << "the card lies over the gift panel:\n" << dump;
        if (name == "room")
            roomEarnings = number(earningsShown(dump));
        if (name == "gift") {
            // The viewer's gift raised the anchor's 辉晶 the room shows.
            EXPECT_GT(number(earningsShown(dump)), roomEarnings) << dump;
        }
        if (name == "live") {
            // The anchor's own room has its audience.
            const auto at = dump.find("观众\"");
            ASSERT_NE(at, std::string::npos) << dump;
            const auto open = dump.rfind('"', at - 1);
            EXPECT_GT(number(dump.substr(open + 1, at - open - 1)), 0) << dump;
        }
        if (name == "finish") {
            // The finish panel reports what the room showed: the 辉晶 the
            // broadcast earned is the room's figure (the anchor earned
            // nothing before it), the viewers at least one.
            const long long earned = number(textAfter(dump, "新增辉晶"));
            EXPECT_GT(earned, 0) << dump;
            EXPECT_EQ(number(earningsShown(dump)), earned) << dump;
            EXPECT_GT(number(textAfter(dump, "总观看人数")), 0) << dump;
        }
        if (name == "recharge") {
            EXPECT_EQ(dump.find("获取产品信息失败"), std::string::npos) << "the store sold nothing:\n" << dump;
        }
        if (name == "room") {
            const auto player = test_support::dumpFrameOfClass(dump, "XXBiliVideoView");
            ASSERT_TRUE(player.has_value()) << dump;
            // The demo stream's test pattern: many colours, none taking
            // over, among them its saturated bars.
            const auto shown = variety(*picture, *player);
            EXPECT_GE(shown.colours, 16u) << "the player's picture is blank";
            EXPECT_LT(shown.commonest, 0.8) << "the player's picture is blank";
            EXPECT_GE(saturatedBars(*picture, *player), 3u) << "the player does not show the demo stream's bars";
        }
        if (name == "pre-live" || name == "live") {
            // The synthetic camera's colour bars behind the panel or the overlay.
            const auto camera = test_support::dumpFrameOfClass(dump, "CameraPreviewView");
            ASSERT_TRUE(camera.has_value()) << dump;
            EXPECT_GE(saturatedBars(*picture, *camera), 3u) << "the anchor does not see his camera";
        }
    }
    for (const auto& expected : table)
        EXPECT_TRUE(checked.count(expected.name)) << expected.name << " was not kept";
}
