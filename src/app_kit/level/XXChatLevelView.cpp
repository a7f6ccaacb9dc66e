/*
 * Draws a level number over either a coloured disc or a picture. The constructor makes the label
 * once; setUpDataWithLevel then swaps the background for the kind of user, writes the number and
 * calls setFrame, which lays out whichever parts exist. It can be called again on the same badge,
 * so each branch also undoes what the other one left behind.
 */
#include "app_kit/level/XXChatLevelView.h"

#include "app_kit/level/XXLevelCenter.h"
#include "app_kit/level/LevelLabelFit.h"

namespace {

constexpr double kSide = 22;
const platform::Font kNumberFont = platform::Font::named("Helvetica-Light", 12);

} // namespace

XXChatLevelView::XXChatLevelView(ui::Rect frame) : XXLevelView(frame)
{
    _levelLabel = ui::make<ui::UILabel>(ui::Rect(0, 0, kSide, kSide));
    _levelLabel->setTextColor(ui::whiteColor());
    _levelLabel->setTextAlignment(platform::TextAlignment::Center);
    _levelLabel->setFont(kNumberFont);
    addSubview(_levelLabel);
}

void XXChatLevelView::setFrame(ui::Rect frame)
{
    XXLevelView::setFrame(frame);
    const double w = frame.width(), h = frame.height();
    if (_levelLabel) {
        // The label is 3 points narrower than the badge and is centred again below: at 22 x 22 it
        // is 19 wide around (11, 11). Only a badge exactly 13.5 wide has its number raised by a
        // point.
        _levelLabel->setFrame(ui::Rect(0, 0, w - 3, h));
        _levelLabel->setCenter(ui::Point{w / 2, h / 2 - (w == 13.5 ? 1 : 0)});
    }
    if (_bgColorView) {
        _bgColorView->setFrame(ui::Rect(0, 0, w, h));
        _bgColorView->setClipsToBounds(true);
        _bgColorView->setCornerRadius(h / 2);
    }
    if (_bgImageView) {
        // Only the size follows the badge; the picture keeps its origin.
        ui::Rect picture = _bgImageView->frame();
        picture.size = ui::Size{w, h};
        _bgImageView->setFrame(picture);
    }
}

ui::Size XXChatLevelView::setUpDataWithLevel(int32_t level, bool isZhubo, int32_t baseLevel)
{
    // The old picture goes in both cases: an anchor gets a new one for the tier, and a viewer has
    // none.
    if (_bgImageView) {
        _bgImageView->removeFromSuperview();
        _bgImageView.reset();
    }
    if (isZhubo) {
        _bgImageView = ui::make<ui::UIImageView>(ui::Rect(0, 0, kSide, kSide));
        _bgImageView->setImage(XXLevelCenter::getLevelBgImageWithType(0, baseLevel, true));
        addSubview(_bgImageView);
        // The picture was just added on top of the label and would cover the number.
        bringSubviewToFront(_levelLabel.get());
        // These clear the shadow a viewer's badge may have set on this same view.
        setShadowOffset(ui::Size{0, 0});
        setShadowOpacity(0);
        setShadowColor(ui::clearColor());
        if (_bgColorView) {
            _bgColorView->removeFromSuperview();
            _bgColorView.reset();
        }
    } else {
        setBackgroundColor(ui::clearColor());
        setShadowOffset(ui::Size{1, 1});
        setShadowOpacity(0.5);
        setShadowRadius(1);
        setShadowColor(ui::Color{0, 0, 0, 0.4});
        if (!_bgColorView) {
            _bgColorView = ui::make<ui::UIView>(ui::Rect(0, 0, kSide, kSide));
            _bgColorView->setCornerRadius(kSide / 2);
            // The disc clips itself and the badge does not, because clipping the badge would cut
            // off the shadow drawn outside its bounds.
            _bgColorView->setClipsToBounds(true);
            insertSubviewBelow(_bgColorView, _levelLabel.get());
        }
        // A reused badge takes the colour of its new tier too.
        _bgColorView->setBackgroundColor(XXLevelCenter::getLevelBgColorWithType(0, baseLevel));
    }
    _levelLabel->setText(std::to_string(level));
    // This has to come before the shrinking below, which measures the number against the label's
    // width set here.
    setFrame(ui::Rect(frame().x(), frame().y(), kSide, kSide));
    _levelLabel->setCenter(ui::Point{kSide / 2, kSide / 2});
    // Shrinking starts again from the full 12 points, so a short number is not left small after a
    // long one.
    LevelLabelFit::shrinkToWidth(*_levelLabel, kNumberFont);
    return ui::Size{kSide, kSide};
}
