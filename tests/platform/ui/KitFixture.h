// Every UI kit test runs on the main loop's virtual clock, bound to the test
// thread, with a fresh application, a 375 x 667 screen and the fixture
// pictures as the bundle.
#pragma once

#include "platform/Bundle.h"
#include "platform/MainLoop.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace kit_test {

inline platform::Bundle& fixtureBundle()
{
    static platform::Bundle bundle(std::filesystem::path(VELMORA_FIXTURES_DIR) / "images");
    return bundle;
}

// Where the kit's tests leave the pictures they make, for a person to look at.
inline std::filesystem::path snapshotPath(const std::string& name)
{
    auto dir = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "ui-snapshots";
    std::filesystem::create_directories(dir);
    return dir / name;
}

class KitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop().bindToCurrentThread();
        loop().useVirtualClock(true);
        ui::setMainScreenBounds(ui::Rect(0, 0, 375, 667));
        ui::UIApplication::sharedApplication().reset();
        ui::UIImage::setBundle(&fixtureBundle());
    }
    void TearDown() override
    {
        // Whatever the test left scheduled runs out before the next one.
        advance(10000);
        ui::UIAlertView::visibleAlerts().clear();
        ui::UIApplication::sharedApplication().reset();
        ui::UIImage::setBundle(nullptr);
        loop().useVirtualClock(false);
    }
    static platform::MainLoop& loop() { return platform::MainLoop::main(); }
    static void advance(int ms) { loop().advance(std::chrono::milliseconds(ms)); }
};

} // namespace kit_test
