/*
 * Builds the level-up picture and plays its entrance. setUserInfo() stores the level data and
 * calls build(), which discards the old subviews, stacks glow, level picture and text box anew,
 * and starts the glow's turn and the two-step pop. The pictures are sized from the view's width,
 * the text from the screen's.
 */
#include "live_room/VMDirectLevelUpView.h"

#include "app_kit/level/VMLevelImageView.h"
#include "platform/ui/CABasicAnimation.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

const ui::Color kTextColour = ui::rgb(255, 233, 117);
constexpr double kTextWidth = 85;
constexpr double kBoxRise = 30;
constexpr double kPopIn = 0.3;
constexpr double kPopBack = 0.2;

} // namespace

VMDirectLevelUpView::VMDirectLevelUpView(ui::Rect frame)
    : ui::UIView(frame)
{
}

// With uPower 5 this gives "icon_star_5_150@2x" for an owner and "icon_user_5_150@2x" otherwise.
std::string VMDirectLevelUpView::userLevelFullImageName() const
{
    char name[48];
    std::snprintf(name, sizeof name, uIsOwner ? "icon_star_%d_150@2x" : "icon_user_%d_150@2x", uPower);
    return name;
}

// Writing the public fields directly leaves the built picture as it is; only this call reaches
// build().
void VMDirectLevelUpView::setUserInfo(int32_t level, int32_t power, bool isOwner)
{
    uLevel = level;
    uPower = power;
    uIsOwner = isOwner;
    build();
}

void VMDirectLevelUpView::build()
{
    // A second call rebuilds rather than stacking a second celebration.
    for (const auto& old : std::vector(subviews()))
        old->removeFromSuperview();
    const double w = bounds().width();
    const double h = bounds().height();

    _backG = ui::make<ui::UIImageView>(bounds());
    _backG->setImage(ui::UIImage::imageNamed("uplvbg@2x"));
    addSubview(_backG);
    auto turn = ui::CABasicAnimation::animationWithKeyPath("transform.rotation.z");
    turn->setFromValue(0.0);
    turn->setToValue(2 * std::numbers::pi);
    turn->setDuration(kTurnSeconds);
    // These two settings hold the end angle after the turn, and a full turn ends where it began,
    // so no jump shows.
    turn->setRemovedOnCompletion(false);
    turn->setFillMode(ui::FillMode::Forwards);
    _backG->addAnimation(turn, "rotation");

    m_levelImage = ui::make<VMLevelImageView>();
    m_levelImage->setFrame(ui::Rect((w - w / 3) / 2, (h - w / 3) / 2, w / 3, w / 3));
    m_levelImage->setLevelImageParam(uPower, uLevel, !uIsOwner, 3);
    addSubview(m_levelImage);

    const double side = w / 1.53;
    m_box = ui::make<ui::UIImageView>(ui::Rect(0, 0, side, side));
    m_box->setCenter(ui::Point{w / 2, h / 2 - kBoxRise});
    m_box->setImage(ui::UIImage::imageNamed("uplvbox@2x"));
    addSubview(m_box);
    const double factor = ui::mainScreenBounds().width() / 320;
    // Nine points on a 320-point screen, scaled and rounded down: a 375-point screen gives 10.5,
    // so 10.
    const double size = std::floor(factor * 9);
    m_label = ui::make<ui::UILabel>(ui::Rect((side - kTextWidth) / 2, side - 10 * factor - size, kTextWidth, size));
    m_label->setFont(platform::Font::systemFont(size));
    m_label->setTextColor(kTextColour);
    m_label->setTextAlignment(platform::TextAlignment::Center);
    char text[48];
    std::snprintf(text, sizeof text, "恭喜你升级为LV%d", uLevel);
    m_label->setText(text);
    m_box->addSubview(m_label);

    // Starts the pop from normal size even if an earlier one left the view scaled.
    setTransform(ui::AffineTransform::identity());
    ui::UIView::animate(kPopIn, [this] { setTransform(ui::AffineTransform::scale(kPopScale, kPopScale)); },
                        m_scope.bind([this](bool) {
                            ui::UIView::animate(kPopBack, [this] { setTransform(ui::AffineTransform::identity()); });
                        }));
}
