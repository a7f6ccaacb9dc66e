// The screens' widget tests run like the kit's: virtual clock, a fresh
// application whose delegate owns a 375 x 667 key window, and the stand-in
// pictures of tests/fixtures/ui as the bundle.
#pragma once

#include "platform/Bundle.h"
#include "platform/MainLoop.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace widget_test {

// Owns the window and lends it out as a raw pointer, which is null until the fixture's SetUp has
// made the window.
class WindowDelegate : public ui::UIApplicationDelegate {
public:
    ui::UIWindow* mainWindow() const override { return m_window.get(); }
    std::shared_ptr<ui::UIWindow> m_window;
};

class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop().bindToCurrentThread();
        loop().useVirtualClock(true);
        // Comes before the window is made, as that is given no frame of its own; the tests count
        // on 375 x 667.
        ui::setMainScreenBounds(ui::Rect(0, 0, 375, 667));
        ui::UIApplication::sharedApplication().reset();
        // Static because UIImage is given its address: one bundle serves all the tests of the
        // process, and TearDown takes the pointer back.
        static platform::Bundle bundle(std::filesystem::path(VELMORA_FIXTURES_DIR) / "ui");
        ui::UIImage::setBundle(&bundle);
        delegate.m_window = ui::make<ui::UIWindow>();
        screen = ui::make<ui::UIViewController>();
        delegate.m_window->setRootViewController(screen);
        delegate.m_window->makeKeyAndVisible();
        ui::UIApplication::sharedApplication().setDelegate(&delegate);
        ui::ToastCenter::defaultCenter().reset();
        ui::ProgressHUD::shared().dismiss();
    }
    void TearDown() override
    {
        // Both are shared objects that outlive the test, so a toast or indicator left up would
        // show in the next one.
        ui::ToastCenter::defaultCenter().reset();
        ui::ProgressHUD::shared().dismiss();
        // Ten virtual seconds let pending timers and fades run out, which has to happen before the
        // application is reset and the virtual clock turned off.
        advance(10000);
        ui::UIApplication::sharedApplication().reset();
        ui::UIImage::setBundle(nullptr);
        loop().useVirtualClock(false);
    }
    static platform::MainLoop& loop() { return platform::MainLoop::main(); }
    static void advance(int ms) { loop().advance(std::chrono::milliseconds(ms)); }
    ui::UIWindow& window() { return *delegate.m_window; }

    WindowDelegate delegate;
    std::shared_ptr<ui::UIViewController> screen;
};

} // namespace widget_test
