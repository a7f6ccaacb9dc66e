// The room screens' tests run on the main loop's virtual clock, bound to the
// test thread, with a fresh active application, a 375 x 667 screen, the
// player fake and a bundle of pictures: the overlay's own as the product
// ships them (close button, bottom buttons, like hearts), small stand-ins
// written for the run for the rest (the placeholder, the loading and
// start-animation frames).
#pragma once

#include "platform/Bundle.h"
#include "platform/Image.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/media/FakeMediaPlayer.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIView.h"

#include "support/LeftAlerts.h"
#include "support/ProcessFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace live_room_test {

inline std::filesystem::path pictureFolder()
{
    static const std::filesystem::path folder = [] {
        auto dir = test_support::processFolder("live-room-pictures");
        auto write = [&](const std::string& name, int w, int h, platform::Color colour) {
            platform::Image picture(w, h);
            picture.fill(colour);
            picture.writePng(dir / name);
        };
        // Pictures the product ships are taken as shipped, so that a test
        // never passes on a picture the client lacks.
        auto shipped = [&](const std::string& name) {
            std::filesystem::copy_file(std::filesystem::path(VELMORA_RESOURCES_DIR) / "images" / name, dir / name,
                                       std::filesystem::copy_options::overwrite_existing);
        };
        write("maoboli.jpg", 32, 56, {0.55, 0.45, 0.6, 1});
        shipped("closeButton.png");
        // The overlay's pictures.
        shipped("flowHeart.png");
        shipped("gongxian_click_right.png");
        write("Default_Image.png", 38, 38, {0.7, 0.7, 0.75, 1});
        write("family_btn.png", 52, 22, {0.85, 0.24, 1, 1});
        // The pre-live panel's switches and share targets.
        for (const char* name : {"room_ready_camera", "room_ready_beauty"})
            write(std::string(name) + ".png", 28, 28, {1, 1, 1, 0.9});
        write("room_location.png", 12, 16, {1, 1, 1, 1});
        write("wechat.png", 30, 30, {0.2, 0.8, 0.3, 1});
        write("pyq.png", 30, 30, {0.9, 0.6, 0.2, 1});
        write("weibo.png", 30, 30, {0.9, 0.2, 0.2, 1});
        // The live-ended panel's sex icons.
        write("nan_icon.png", 12, 12, {0.3, 0.6, 1, 1});
        write("nv_icon.png", 12, 12, {1, 0.4, 0.7, 1});
        write("orderMicListOnOffButton.png", 30, 30, {0.85, 0.24, 1, 1});
        // The mic controls' pictures.
        write("videioView2.png", 105, 105, {1, 1, 1, 0.5});
        write("room_del.png", 40, 40, {1, 0.8, 0.2, 0.6});
        write("room_onMic.png", 40, 40, {0.85, 0.24, 1, 0.6});
        write("miclist_btn.png", 18, 18, {0.85, 0.24, 1, 1});
        for (const char* name : {"room_voice_off", "room_settings_off", "room_gift_off", "room_plus", "room_chat_off",
                                 "room_share_off"})
            shipped(std::string(name) + ".png");
        for (int i = 1; i <= 5; ++i)
            shipped("zan_" + std::to_string(i) + ".png");
        shipped("first_sendGift.png");
        shipped("fist_upDown.png");
        shipped("fist_leftRight.png");
        for (int i = 1; i <= 12; ++i)
            write("loading_" + std::to_string(i) + "_03.png", 80, 80, {1, 1, 1, i / 12.0});
        for (int i = 0; i < 130; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "daban_%05d-min.png", i);
            write(name, 8, 8, {1, 0.8, 0, 1});
        }
        return dir;
    }();
    return folder;
}

// A picture of the product taken as shipped from here on, in place of the
// run's stand-in; returned as read, for a test to compare the drawing with.
inline std::optional<platform::Image> takeShippedPicture(const std::string& file)
{
    const auto shipped = std::filesystem::path(VELMORA_RESOURCES_DIR) / "images" / file;
    std::filesystem::copy_file(shipped, pictureFolder() / file, std::filesystem::copy_options::overwrite_existing);
    ui::UIImage::clearNamedCache();
    return platform::Image::readPng(shipped);
}

// Colours as the kit keeps them (fractions of 255), compared as a person sees them.
inline bool sameColour(const platform::Color& a, const platform::Color& b)
{
    return std::abs(a.red - b.red) < 1e-6 && std::abs(a.green - b.green) < 1e-6 && std::abs(a.blue - b.blue) < 1e-6
           && std::abs(a.alpha - b.alpha) < 1e-6;
}

inline platform::Bundle& pictureBundle()
{
    static platform::Bundle bundle(pictureFolder());
    return bundle;
}

class LiveRoomTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop().bindToCurrentThread();
        loop().useVirtualClock(true);
        ui::setMainScreenBounds(ui::Rect(0, 0, 375, 667));
        ui::UIApplication::sharedApplication().reset();
        ui::UIApplication::sharedApplication().becomeActive();
        ui::UIImage::setBundle(&pictureBundle());
        platform::FakeMediaPlayer::install();
    }
    void TearDown() override
    {
        test_support::closeLeftAlerts();
        advance(10000);
        platform::FakeMediaPlayer::uninstall();
        ui::UIApplication::sharedApplication().reset();
        ui::UIImage::setBundle(nullptr);
        loop().useVirtualClock(false);
    }
    static platform::MainLoop& loop() { return platform::MainLoop::main(); }
    static void advance(int ms) { loop().advance(std::chrono::milliseconds(ms)); }
    static std::vector<std::shared_ptr<platform::FakeMediaPlayer>>& players()
    {
        return platform::FakeMediaPlayer::made();
    }
};

} // namespace live_room_test
