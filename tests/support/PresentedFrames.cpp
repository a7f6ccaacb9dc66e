#include "support/PresentedFrames.h"

#include "support/WholeRedraw.h"

#include "platform/Image.h"
#include "platform/ui/AnimationRegistry.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/WholeDrawing.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace test_support {

namespace {

// What the desktop window shows: the windows the screen shows, once there
// is a key window.
std::vector<ui::UIWindow*> shownWindows()
{
    auto& app = ui::UIApplication::sharedApplication();
    if (!app.keyWindow())
        return {};
    return app.visibleWindows();
}

platform::Image picture(const ui::DesktopCanvas& canvas)
{
    platform::Image image(canvas.pixelWidth(), canvas.pixelHeight());
    for (int y = 0; y < canvas.pixelHeight(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(canvas.pixels() + size_t(y) * canvas.stride());
        for (int x = 0; x < canvas.pixelWidth(); ++x)
            image.setPixel(x, y, {uint8_t(row[x] >> 16), uint8_t(row[x] >> 8), uint8_t(row[x]), 255});
    }
    return image;
}

// The points that differ, as x, y, width, height (for the message).
std::string differingArea(const ui::DesktopCanvas& a, const ui::DesktopCanvas& b)
{
    const ui::DesktopCanvas::Area at = ui::differenceFromWholeDrawing(a.pixels(), a.stride(), b).where;
    if (at.empty())
        return "none";
    const double s = a.scale();
    return "(" + std::to_string(int(at.x / s)) + "," + std::to_string(int(at.y / s)) + "," +
           std::to_string(int(at.width / s)) + "," + std::to_string(int(at.height / s)) + ")";
}

} // namespace

const ui::DesktopCanvas* PresentedFrames::present()
{
    const auto windows = shownWindows();
    if (windows.empty())
        return nullptr;
    const ui::Size points = ui::UIApplication::sharedApplication().keyWindow()->bounds().size;
    if (points.width < 1 || points.height < 1)
        return nullptr;
    if (!m_kept)
        m_kept = std::make_unique<ui::DesktopCanvas>(points, 1.0);
    else if (m_kept->points().width != points.width || m_kept->points().height != points.height)
        m_kept->resize(points);
    m_kept->draw(windows);
    return m_kept.get();
}

::testing::AssertionResult PresentedFrames::check(const std::string& step, const std::filesystem::path& folder)
{
    auto& registry = ui::AnimationRegistry::shared();
    const uint64_t animations = registry.generation();
    const bool moving = animations != m_animations || !registry.animatedViews().empty();
    m_animations = animations;
    const ui::DesktopCanvas* kept = present();
    if (!kept || moving)
        return ::testing::AssertionSuccess();
    ui::DesktopCanvas whole(kept->points(), kept->scale());
    whole.draw(shownWindows());
    // A live picture (the camera's, a stream's) that comes on its thread
    // between the two drawings is drawn by neither: a view draws what it
    // had at its last change, and the main loop, which marks the next one,
    // does not run in between. So one present is held, with no retry.
    const auto same = sameAsWholeRedraw(*kept, whole);
    if (same)
        return same;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string stem = "stale-" + std::to_string(++m_written);
    picture(*kept).writePng(folder / (stem + "-presented.png"));
    picture(whole).writePng(folder / (stem + "-whole.png"));
    // The next check starts from what a window shows after a whole frame.
    m_kept->invalidate();
    return ::testing::AssertionFailure() << "after " << step << " the frame presented is not the tree drawn whole ("
                                         << same.message() << ", in " << differingArea(*kept, whole) << "); see " << (folder / stem).string() << "-*.png";
}

void PresentedFrames::checkEveryStep(const std::filesystem::path& folder)
{
    static PresentedFrames frames;
    ui::UIEvents::setStepObserver([folder](const char* step) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "no test";
        EXPECT_TRUE(frames.check(std::string(step) + " in " + name, folder));
    });
}

} // namespace test_support
