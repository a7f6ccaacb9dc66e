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
#include <regex>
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

// Whether a dump line is a spinner turning: the kit's activity indicator
// animating, a picture stepping through frames that is not an animated
// picture the screen shows as content (a gift's GIF), or one of the
// waiting pictures the room's loading overlay steps by hand. The home
// tab's still cover picture behind its lists (loading_bg_...) is none.
bool isSpinner(const std::string& line)
{
    static const std::regex indicator(R"(^ *UIActivityIndicatorView .* animating)");
    static const std::regex stepping(R"(^ *UIImageView .*\) frame=[0-9]+/[0-9]+)");
    static const std::regex gif(R"( image=\S+\.gif )");
    static const std::regex waiting(R"( image=loading_[0-9]+(_[0-9]+)?( |$))");
    return std::regex_search(line, indicator) || std::regex_search(line, waiting)
        || (std::regex_search(line, stepping) && !std::regex_search(line, gif));
}

// The first part of a kept screen that says it had not settled: a spinner
// turning inside the window, or a list still pulled below its top (its
// refresh open, or closing). Empty when there is none.
std::string unsettledPart(const std::string& dump)
{
    const auto window = test_support::dumpFrameOfClass(dump, "UIWindow");
    std::istringstream lines(dump);
    size_t spinners = 0;
    for (std::string line; std::getline(lines, line);) {
        static const std::regex pulled(R"( offset=\([-0-9.e]+,-[0-9.e]*[1-9][0-9.e]*\))");
        if (std::regex_search(line, pulled))
            return line;
        if (!isSpinner(line))
            continue;
        // Where it lies: the n-th spinner line's frame in the window.
        size_t seen = 0;
        const auto frame = test_support::dumpFrame(dump, [&](const std::string& l) { return isSpinner(l) && seen++ == spinners; });
        ++spinners;
        if (window && frame && frame->x < window->x + window->w && frame->x + frame->w > window->x
            && frame->y < window->y + window->h && frame->y + frame->h > window->y)
            return line;
    }
    return {};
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
        // Nor a spinner, nor a list still closing its refresh.
        EXPECT_EQ(unsettledPart(dump), "") << "kept before it settled:\n" << dump;
        if (name == "gift" || name == "gift-panel") {
            // The open panel is the sheet in front: the chat list is not
            // drawn (a hidden view is not in the dump) while it is open.
            EXPECT_NE(dump.find("VMDirectGiftCoverView"), std::string::npos) << dump;
            EXPECT_EQ(dump.find("XXChatCell"), std::string::npos) << "chat lines under the open gift panel:\n" << dump;
        }
        if (name == "user-card") {
            EXPECT_EQ(dump.find("VMDirectGiftCoverView"), std::string::npos) << "the card lies over the gift panel:\n" << dump;
        }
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

// The settled check on parts of screens as the app draws them, each planted
// in a window of the phone's size: the ones a person would read as still
// loading are found, the still and the off-screen ones are not.
TEST(SessionScreens, TheSettledCheckFindsSpinnersAndListsPulledOpen)
{
    struct PlantedPart {
        const char* what;
        std::string lines;  // below the window, two spaces a level
        bool unsettled;
    };
    const PlantedPart parts[] = {
        {"the hot list closing its refresh, 5 points short",
         "  UITableView frame=(0,0,375,555) offset=(0,-5)\n", true},
        {"the hot list at rest", "  UITableView frame=(0,0,375,555)\n", false},
        {"a list scrolled down", "  UITableView frame=(0,0,375,555) offset=(0,740)\n", false},
        {"a pager on its second page", "  UIScrollView frame=(0,0,375,120) offset=(375,0)\n", false},
        {"the progress indicator turning",
         "  UIView frame=(127,283,120,100)\n    UIActivityIndicatorView frame=(45,20,30,30) animating\n", true},
        {"an indicator that stopped", "  UIActivityIndicatorView frame=(45,20,30,30)\n", false},
        {"the player's waiting picture stepping through its frames",
         "  UIView frame=(0,0,375,667)\n    UIImageView tag=77 frame=(160,293,55,40) frame=3/12\n", true},
        {"the player's waiting picture in the next room, off screen",
         "  UIScrollView frame=(0,0,375,667)\n    UIImageView frame=(535,293,55,40) frame=3/12\n", false},
        {"the room's loading overlay, stepped by its timer",
         "  UIView frame=(0,64,375,603)\n    UIImageView frame=(160,220,55,40) image=loading_3\n", true},
        {"the refresh picture turning in the header of a list pulled open",
         "  UITableView frame=(0,0,375,555) offset=(0,-120)\n    UIImageView frame=(0,-120,375,120)\n"
         "      UIImageView frame=(172.5,45,30,30) image=refresh01 frame=4/9\n", true},
        {"a gift's animated picture in the open gift panel",
         "  UIImageView frame=(19.38,2.5,55,55) image=http://127.0.0.1:1/pic/gift/1_a_p.gif frame=2/4\n", false},
        {"the home tab's still cover picture behind its lists",
         "  UIImageView frame=(0,-115.2,375,200) image=loading_bg_02.jpg\n", false},
        {"the refresh picture at rest above a list",
         "  UITableView frame=(0,0,375,555)\n    UIImageView frame=(0,-120,375,120)\n"
         "      UIImageView frame=(172.5,45,30,30) image=refresh01\n", false},
    };
    for (const auto& part : parts) {
        SCOPED_TRACE(part.what);
        const std::string dump = "UIWindow frame=(0,0,375,667)\n" + part.lines;
        EXPECT_EQ(!unsettledPart(dump).empty(), part.unsettled) << dump;
    }
}
