/*
 * Builds a new image view for each like and starts three animations on it together: a 0.2 s growth
 * from a tenth of its size, a position path to a random point, and a fade of the same length as
 * the path. When that fade ends, a last half-second fade starts, and its completion takes the
 * heart out of the view.
 */
#include "live_room/VMDirectZanView.h"

#include "live_room/LiveRoomRandom.h"
#include "platform/ui/CAKeyframeAnimation.h"
#include "platform/ui/UIImageView.h"

#include <algorithm>

VMDirectZanView::VMDirectZanView(ui::Rect frame)
    : ui::UIView(ui::Rect(frame.x(), frame.y(), kWidth, kHeight))
{
}

void VMDirectZanView::sendZan()
{
    static const char* const names[] = {"Redheart", "Blueheart", "zhibo_heart2"};
    auto image = ui::UIImage::imageNamed(names[LiveRoomRandom::next() % 3]);
    const double tilt = (LiveRoomRandom::next() & 1) ? 0.1 : -0.1;
    const double s = (50 + LiveRoomRandom::next() % 51) / 100.0;
    const ui::Size size = image ? image->size() : ui::Size{};
    const double w = size.width * s;
    const double h = size.height * s;
    auto heart = ui::make<ui::UIImageView>(ui::Rect((kWidth - w) / 2, kHeight - h, w, h));
    heart->setImage(image);
    heart->setAlpha(0.5 + (LiveRoomRandom::next() % 100) / 200.0);
    // The tilt is the view's, as the picture is drawn upright.
    const auto tilted = ui::AffineTransform::rotation(tilt);
    heart->setTransform(tilted.concat(ui::AffineTransform::scale(0.1, 0.1)));
    addSubview(heart);
    ui::UIView::animate(0.2, [&] { heart->setTransform(tilted); });

    const double seconds = (1000 + LiveRoomRandom::next() % 3000) / 1000.0;
    // The target is the heart's centre, so half its width is added to keep it inside the sides: a
    // heart 25 wide gets 12.5 to 111.5. The floor of 1 keeps the modulo from dividing by zero when
    // the picture is as wide as the view.
    const double x = double(LiveRoomRandom::next() % uint32_t(std::max(1.0, kWidth - w))) + w / 2;
    const double y = double(LiveRoomRandom::next() % 100);
    auto path = ui::CAKeyframeAnimation::animationWithKeyPath("position");
    path->setCalculationMode(ui::CAKeyframeAnimation::CalculationMode::Paced);
    path->setValues({heart->center(), ui::Point{x, y}});
    path->setDuration(seconds);
    // The path moves what is shown, not the view's own centre. Without this and the next line the
    // heart would jump back to the bottom for its last fade.
    path->setFillMode(ui::FillMode::Forwards);
    path->setRemovedOnCompletion(false);
    heart->addAnimation(path, "position");
    const double endAlpha = (LiveRoomRandom::next() % 5) / 10.0;
    ui::UIView::animate(seconds, [&] { heart->setAlpha(endAlpha); }, [heart](bool) {
        ui::UIView::animate(0.5, [&] { heart->setAlpha(0); }, [heart](bool) { heart->removeFromSuperview(); });
    });
}
