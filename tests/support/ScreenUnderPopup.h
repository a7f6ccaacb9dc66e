// Whether the screen under one of the kit's popups is presented as a phone
// shows it: the popup's window (alert level, made key, a translucent black
// over everything) lets the screen through dimmed. Once the popup rests, the
// frame a window presents holds, outside the popup, the pixels the screen
// has without it darkened by the dim, and equals the whole drawing of the key
// window. Main thread only; the caller's advance runs the virtual clock.
#pragma once

#include "support/PresentedFrames.h"

#include "app_kit/alerts/BSAlertView.h"
#include "platform/Image.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

namespace test_support {

inline ::testing::AssertionResult screenDimmedUnderPopup(const std::function<void(int)>& advance)
{
    auto& app = ui::UIApplication::sharedApplication();
    if (!app.keyWindow())
        return ::testing::AssertionFailure() << "no screen";
    auto popup = ui::make<BSAlertView>(ui::Rect(0, 0, 200, 100));
    popup->setBackgroundColor(ui::whiteColor());
    popup->zovuWithAnimation(BSAlertView::kFade);
    advance(int(BSAlertView::kDuration * 1000) + 100);
    const auto done = [&](::testing::AssertionResult result) {
        popup->dismissWithAnimation(BSAlertView::kStand);
        advance(0);
        return result;
    };
    if (!popup->alertWindow() || app.keyWindow() != popup->alertWindow().get())
        return done(::testing::AssertionFailure() << "the popup's window is not key");
    const double dim = popup->alertWindow()->backgroundColor()->alpha;
    // The screen as it is now (a room's picture moves on), without the popup.
    popup->alertWindow()->setHidden(true);
    const platform::Image before = renderImage(*app.keyWindow());
    popup->alertWindow()->setHidden(false);
    PresentedFrames frames;
    const ui::DesktopCanvas* presented = frames.present();
    const platform::Image whole = renderImage(*app.keyWindow());
    if (!presented || presented->pixelWidth() != whole.width() || presented->pixelHeight() != whole.height())
        return done(::testing::AssertionFailure() << "no frame the screen's size");
    const ui::Rect panel = popup->frame();
    int sampled = 0, lit = 0, wrong = 0, unlikeWhole = 0;
    std::string first;
    for (int y = 2; y < whole.height(); y += 11)
        for (int x = 2; x < whole.width(); x += 11) {
            if (x >= panel.x() - 2 && x <= panel.x() + panel.width() + 2 && y >= panel.y() - 2 &&
                y <= panel.y() + panel.height() + 2)
                continue;
            ++sampled;
            const auto under = before.pixel(x, y);
            const auto expect = [&](uint8_t c) { return int(std::lround(c * (under.a / 255.0) * (1 - dim))); };
            const uint32_t px = reinterpret_cast<const uint32_t*>(presented->pixels() + size_t(y) * presented->stride())[x];
            const int r = int(px >> 16 & 0xFF), g = int(px >> 8 & 0xFF), b = int(px & 0xFF);
            lit += std::max({under.r, under.g, under.b}) * under.a / 255 > 60;
            if (std::max({std::abs(r - expect(under.r)), std::abs(g - expect(under.g)), std::abs(b - expect(under.b))}) > 3) {
                if (!wrong++)
                    first = "at (" + std::to_string(x) + "," + std::to_string(y) + ") " + std::to_string(r) + "," +
                            std::to_string(g) + "," + std::to_string(b) + " where the screen dimmed is " +
                            std::to_string(expect(under.r)) + "," + std::to_string(expect(under.g)) + "," +
                            std::to_string(expect(under.b));
            }
            const auto w = whole.pixel(x, y);
            unlikeWhole += std::max({std::abs(r - w.r), std::abs(g - w.g), std::abs(b - w.b)}) > 3;
        }
    if (lit * 10 < sampled)
        return done(::testing::AssertionFailure() << "the screen under the popup is dark itself: nothing to tell");
    if (wrong)
        return done(::testing::AssertionFailure() << wrong << " of " << sampled << " points are not the screen dimmed, "
                                                  << first);
    if (unlikeWhole)
        return done(::testing::AssertionFailure() << unlikeWhole << " of " << sampled
                                                  << " points differ from a whole drawing of the key window");
    return done(::testing::AssertionSuccess());
}

} // namespace test_support
