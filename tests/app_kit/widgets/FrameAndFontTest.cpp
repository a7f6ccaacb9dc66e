/*
 * Checks the helpers that change or read one part of a view's frame, and those that hand out fonts
 * of fixed kinds. The frame cases come from a table and each runs on a new view with the same
 * starting rectangle, so a setter that disturbs another part shows as a mismatch of the whole
 * frame. The font checks compare plain values and need no view.
 */
#include "platform/ui/UIFontExtention.h"
#include "platform/ui/UIFontVMFontCategory.h"
#include "platform/ui/UIViewExtension.h"

#include "platform/MainLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ui;

TEST(FrameAccessors, SetOnePartKeepTheRest)
{
    // These are plain tests without the widget fixture, so the main loop is bound to this thread
    // here, before the first view is made.
    platform::MainLoop::main().bindToCurrentThread();
    struct Case {
        const char* what;
        void (*change)(UIView&);
        Rect expected;
    } cases[] = {
        {"x", [](UIView& v) { Extension::setX(v, 5); }, Rect(5, 20, 30, 40)},
        {"y", [](UIView& v) { Extension::setY(v, 6); }, Rect(10, 6, 30, 40)},
        {"width", [](UIView& v) { Extension::setWidth(v, 7); }, Rect(10, 20, 7, 40)},
        {"NaN width is ignored", [](UIView& v) { Extension::setWidth(v, std::nan("")); }, Rect(10, 20, 30, 40)},
        {"height", [](UIView& v) { Extension::setHeight(v, 8); }, Rect(10, 20, 30, 8)},
        {"size", [](UIView& v) { Extension::setSize(v, Size{1, 2}); }, Rect(10, 20, 1, 2)},
        {"origin", [](UIView& v) { Extension::setOrigin(v, Point{3, 4}); }, Rect(3, 4, 30, 40)},
        {"centre x", [](UIView& v) { Extension::setCenterX(v, 100); }, Rect(85, 20, 30, 40)},
        {"centre y", [](UIView& v) { Extension::setCenterY(v, 100); }, Rect(10, 80, 30, 40)},
    };
    // Moving a centre keeps the size, so only the origin changes: x is 100 - 30 / 2 = 85 and y is
    // 100 - 40 / 2 = 80.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto view = make<UIView>(Rect(10, 20, 30, 40));
        c.change(*view);
        EXPECT_EQ(view->frame(), c.expected);
    }
    // A NaN height has no guard: it reaches the frame.
    auto view = make<UIView>(Rect(10, 20, 30, 40));
    Extension::setHeight(*view, std::nan(""));
    // NaN is not equal to itself, so a comparison of frames could not show this.
    EXPECT_TRUE(std::isnan(Extension::height(*view)));
    auto other = make<UIView>(Rect(10, 20, 30, 40));
    EXPECT_EQ(Extension::centerX(*other), 25);
    EXPECT_EQ(Extension::centerY(*other), 40);
}

TEST(Fonts, NamedSizesAreTheSystemFont)
{
    EXPECT_EQ(Extention::pingfangRFontWithSize(11), platform::Font::systemFont(11));
    EXPECT_EQ(Extention::pingfangMFontWithSize(11), Extention::pingfangLFontWithSize(11));
    EXPECT_EQ(Extention::defaultFontWithSize(13), platform::Font::systemFont(13));
    EXPECT_EQ(Extention::helRFontWithSize(12).family, "Helvetica");
    EXPECT_EQ(VMFontCategory::maxFont(), platform::Font::systemFont(16));
    EXPECT_EQ(VMFontCategory::maxmaxBoldFont(), platform::Font::systemFont(18));
    EXPECT_EQ(VMFontCategory::minBoldFont(), VMFontCategory::minFont());
    // The weight and the bold flag are separate: this font has a weight of 0.1 while its flag
    // stays false.
    EXPECT_EQ(VMFontCategory::maxBoldFont().weight, 0.1);
    EXPECT_FALSE(VMFontCategory::maxBoldFont().bold);
    EXPECT_EQ(Extention::numberFontWithSize(20).pointSize, 20);
}
