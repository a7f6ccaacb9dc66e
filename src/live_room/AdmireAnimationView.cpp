/*
 * startWithLevel sets a count and a rate, and zovuAdmireImage then launches one picture, lowers
 * the count and posts itself again on the main loop until the count is used up. Two animations run
 * side by side on a picture: a chain of view animations for size and opacity, whose last step
 * removes it, and a keyframe path for its position. Pending launches are found again by this
 * object and a fixed key, which is how stopping and destruction cancel them.
 */
#include "live_room/AdmireAnimationView.h"

#include "live_room/LiveRoomRandom.h"
#include "platform/MainLoop.h"
#include "platform/ui/CAKeyframeAnimation.h"
#include "platform/ui/CAMediaTimingFunction.h"

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Posting and cancelling must use the same key, or a stop would miss the pending launch.
constexpr const char* kLaunchKey = "zovuAdmireImage";

const std::vector<std::string>& likeImageNames()
{
    static const std::vector<std::string> names{"zan_1", "zan_2", "zan_3", "zan_4", "zan_5"};
    return names;
}

} // namespace

AdmireAnimationView::AdmireAnimationView(const std::shared_ptr<ui::UIView>& superView)
    : m_superView(superView)
{
    const ui::Rect screen = ui::mainScreenBounds();
    // On a screen of 400 by 800 this is x 260, y 345, 100 wide and 400 high, so its lower edge
    // lies 55 above the bottom of the screen.
    m_baseView = ui::make<ui::UIView>(
        ui::Rect(screen.width() - 140, screen.height() / 2 - 55, 100, screen.height() / 2));
    // Touches go through to the views beneath the flying pictures.
    m_baseView->setUserInteractionEnabled(false);
    if (superView)
        superView->addSubview(m_baseView);
}

AdmireAnimationView::~AdmireAnimationView() { cancelLaunches(); }

void AdmireAnimationView::cancelLaunches() { platform::MainLoop::main().cancelPrevious(this, kLaunchKey); }

ui::UIImagePtr AdmireAnimationView::likeImage()
{
    const auto& names = likeImageNames();
    // The remainder keeps the index within the list: a draw of 13 gives 3, which is "zan_4".
    return ui::UIImage::imageNamed(names[LiveRoomRandom::next() % names.size()]);
}

void AdmireAnimationView::startWithLevel(int32_t level, int32_t number)
{
    if (number <= 0) {
        m_animatiomNum = 0;
        cancelLaunches();
        return;
    }
    // A rate of zero or less would never schedule the next launch sensibly.
    if (level <= 0)
        return;
    // Replaces what is left of an earlier call, not added to it: 3 left and a new 5 make 5.
    m_animatiomNum = number;
    m_nlevel = float(level);
    zovuAdmireImage();
}

void AdmireAnimationView::zovuAdmireImage()
{
    const int32_t old = m_animatiomNum;
    // The last picture still posts one more call, which ends here: a count of 3 gives three
    // launches and a fourth call that finds 0.
    if (old <= 0) {
        m_animatiomNum = 0;
        cancelLaunches();
        return;
    }
    m_animatiomNum = old - 1;
    const double baseHeight = m_baseView->bounds().height();
    auto image = likeImage();
    const ui::Size size = image ? image->size() : ui::Size{};
    auto picture = ui::make<ui::UIImageView>(ui::Rect(50, baseHeight - 10, size.width, size.height));
    picture->setImage(image);
    picture->setAlpha(1.0);
    picture->setTransform(ui::AffineTransform::scale(0.1, 0.1));
    m_baseView->addSubview(picture);

    // Rounded down to whole seconds: remainders 0 to 4 give 2, and 5 to 14 give 3. The fade of
    // flight - 1.5 below therefore lasts 0.5 or 1.5 seconds and is never negative.
    const double flight = std::floor(2.5 + double(LiveRoomRandom::next() % 15) / 10);
    // Grows to full size in 0.2 s and on to 1.1 by the end of the first
    // second, then fades; it is gone half a second before its path ends.
    ui::UIView::animate(0.2, [&] { picture->setTransform(ui::AffineTransform::scale(1.0, 1.0)); },
                        [picture, flight](bool) {
                            ui::UIView::animate(0.8, [&] { picture->setTransform(ui::AffineTransform::scale(1.1, 1.1)); },
                                                [picture, flight](bool) {
                                                    ui::UIView::animate(flight - 1.5, [&] { picture->setAlpha(0); },
                                                                        [picture](bool) { picture->removeFromSuperview(); });
                                                });
                        });
    auto path = ui::CAKeyframeAnimation::animationWithKeyPath("position");
    const double x2 = 20 + LiveRoomRandom::next() % 60;
    const double x1 = 35 + LiveRoomRandom::next() % 30;
    // The points are in the base view's coordinates. The last two share x2, so the picture sways
    // over the first two thirds and then rises straight to the top edge.
    path->setValues({picture->center(), ui::Point{x1, baseHeight * 2 / 3}, ui::Point{x2, baseHeight / 3},
                     ui::Point{x2, 0}});
    path->setDuration(flight);
    path->setTimingFunction(ui::CAMediaTimingFunction::functionWithName(ui::CAMediaTimingFunction::Name::EaseOut));
    picture->addAnimation(path, "position");

    // The rate becomes a pause: level 4 waits 250 ms, level 3 waits 333 ms. The division is sound
    // because a count above 0 is set only together with a level above 0.
    platform::MainLoop::main().postDelayed(std::chrono::milliseconds(std::llround(1000.0 / m_nlevel)),
                                           m_scope.bind([this] { zovuAdmireImage(); }), this, kLaunchKey);
}
