// What a test of the whole shell launches the app on and clears after: an app
// home of the case's own, the main loop on the virtual clock, a phone-sized
// screen and nothing left from an earlier case. Main thread only.
#pragma once

#include "app/shell/AppDelegate.h"
#include "app/shell/AppLaunchServices.h"
#include "foundation/VMWebClientManager.h"
#include "model/XXUserDBManager.h"
#include "platform/AppHome.h"
#include "platform/MainLoop.h"
#include "platform/OutsideSdk.h"
#include "platform/UserDefaults.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIKitBase.h"
#include "support/TempAppHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

namespace test_support {

// Where a case makes its home: in the test program's own folder, so that
// what the process's writers still write there after the case goes with the
// program.
inline std::filesystem::path shellHomesFolder()
{
    const auto folder = TempAppHome::folder();
    return folder.empty() ? std::filesystem::temp_directory_path() : folder;
}

// An empty home with its Documents folder, made the app's.
inline void makeShellHome(const std::filesystem::path& home)
{
    // The settings' writer may still be writing into the last case's home.
    platform::UserDefaults::standard().flush();
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / "Documents");
    platform::AppHome::setHome(home);
}

// No application, launch stand-ins, outside SDK calls or toasts of an earlier
// case, on a phone's screen and the virtual clock.
inline void clearShellStage()
{
    auto& loop = platform::MainLoop::main();
    loop.bindToCurrentThread();
    loop.useVirtualClock(true);
    ui::setMainScreenBounds(ui::Rect(0, 0, 375, 667));
    ui::UIApplication::sharedApplication().reset();
    AppLaunchServices::shared().reset();
    platform::OutsideSdk::shared().reset();
    ui::ToastCenter::defaultCenter().reset();
}

// The launched app ended: what its toasts and timers still had to do run out
// first, then the app and its delegate go, the real clock is back and nobody
// is logged in. Its user store ends as at the program's exit, every profile
// of the case in the case's home before that goes, and the next case's store
// opens in the next case's home.
inline void endShell(std::unique_ptr<AppDelegate>& delegate)
{
    auto& loop = platform::MainLoop::main();
    ui::ToastCenter::defaultCenter().reset();
    loop.advance(std::chrono::milliseconds(10000));
    ui::UIAlertView::visibleAlerts().clear();
    ui::UIApplication::sharedApplication().reset();
    delegate.reset();
    loop.useVirtualClock(false);
    VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
    platform::UserDefaults::standard().flush();
    EXPECT_TRUE(XXUserDBManager::closeForTesting()) << "the case's profiles did not reach its home's store";
}

} // namespace test_support
