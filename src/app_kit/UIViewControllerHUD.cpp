#include "app_kit/UIViewControllerHUD.h"

#include "platform/MainLoop.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIWindow.h"

#include <chrono>
#include <cstdio>

namespace HUD {

namespace {

// Five frames in a quarter second, the spinner's pace.
constexpr std::chrono::milliseconds kFrameTick{50};

struct LiveLoading {
    unsigned counter = 0;  // its timers are the loop's, added for &s_live
};
LiveLoading s_live;

const int64_t kOverlayTag = ui::stringTag("BRISEL_LIVE_LOADING");
const int64_t kContentTag = ui::stringTag("BRISEL_LIVE_LOADING_CONTENT");

ui::UIImagePtr frameImage(unsigned n)
{
    char name[32];
    std::snprintf(name, sizeof name, "loading_%u", n);
    return ui::UIImage::imageNamed(name);
}

void stopTimer() { platform::MainLoop::main().cancelTimers(&s_live); }

// One frame's tick, bound through the screen that showed the overlay, which
// arms the next: a screen that goes takes the next tick with it, so the
// frames end with the screen even if the overlay stays up.
void armTick(ui::UIViewController& screen)
{
    platform::MainLoop::main().addTimer(kFrameTick, screen.bind([&screen] {
        armTick(screen);
        updateLoading(screen);
    }), false, &s_live);
}

void frameStep()
{
    ui::UIWindow* window = ui::UIApplication::sharedApplication().mainWindow();
    ui::UIView* overlay = window ? window->viewWithTag(kOverlayTag) : nullptr;
    if (!overlay) {
        // The overlay went by another route: the timer goes on its next tick.
        stopTimer();
        return;
    }
    if (auto* content = dynamic_cast<ui::UIImageView*>(overlay->viewWithTag(kContentTag)))
        content->setImage(frameImage(s_live.counter));
    s_live.counter += 1;
    if (s_live.counter > 4)
        s_live.counter = 0;
}

} // namespace

void zovuToast(ui::UIViewController&, const std::string& text) { ui::ToastCenter::defaultCenter().makeToast(text); }

void zovuLoadingWithMessage(ui::UIViewController&, const std::string& text)
{
    ui::ProgressHUD::shared().showWithStatus(text, ui::ProgressHUD::kMaskClear);
}

void zovuSuccessWithMessage(ui::UIViewController&, const std::string& text)
{
    ui::ProgressHUD::shared().showSuccessWithStatus(text, ui::ProgressHUD::kMaskClear);
}

void zovuFailedWithMessage(ui::UIViewController&, const std::string& text)
{
    ui::ProgressHUD::shared().showErrorWithStatus(text);
}

void zovuBGLoadingWithMessage(ui::UIViewController&, const std::string& text)
{
    ui::ProgressHUD::shared().showWithStatus(text, ui::ProgressHUD::kMaskBlack);
}

void hideLoading(ui::UIViewController&) { ui::ProgressHUD::shared().dismiss(); }

void zovuLiveLoading(ui::UIViewController& self)
{
    ui::UIWindow* window = ui::UIApplication::sharedApplication().mainWindow();
    if (!window || window->viewWithTag(kOverlayTag))
        return;
    const ui::Rect screen = ui::mainScreenBounds();
    auto overlay = ui::make<ui::UIView>(ui::Rect(0, 64, screen.width(), screen.height() - 64));
    overlay->setUserInteractionEnabled(false);
    ui::UIImagePtr first = frameImage(1);
    s_live.counter = 1;
    const ui::Size image = first ? first->size() : ui::Size{};
    const double w = image.width / 2, h = image.height / 2;
    const ui::Rect bounds = overlay->bounds();
    auto content = ui::make<ui::UIImageView>(
        ui::Rect((bounds.width() - w) / 2, (bounds.height() - h) / 2 - 40, w, h));
    content->setImage(first);
    content->setTag(kContentTag);
    overlay->setTag(kOverlayTag);
    overlay->addSubview(content);
    window->addSubview(overlay);
    if (!liveLoadingTimerRunning())
        armTick(self);
}

// The kit's own step, whoever is logged in.
void updateLoading(ui::UIViewController&) { platform::MainLoop::main().post(platform::sessionFree(frameStep)); }

void hideLiveLoading(ui::UIViewController&)
{
    stopTimer();
    if (ui::UIWindow* window = ui::UIApplication::sharedApplication().mainWindow())
        if (ui::UIView* overlay = window->viewWithTag(kOverlayTag))
            overlay->removeFromSuperview();
}

bool liveLoadingTimerRunning() { return platform::MainLoop::main().hasTimers(&s_live); }
unsigned liveLoadingFrameCounter() { return s_live.counter; }

} // namespace HUD
