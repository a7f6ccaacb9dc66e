/*
 * Builds a badge around its tier picture: the picture gives the view its size and background, and
 * the label takes what is left beside a square as wide as the picture is high. The label is made
 * on the first call and restyled on later ones, so a badge can be set up again for another level.
 */
#include "app_kit/level/XXFansListLevelView.h"

#include "app_kit/level/XXLevelCenter.h"

ui::Size XXFansListLevelView::setUpDataWithLevel(int32_t level, bool isZhubo, int32_t baseLevel)
{
    ui::UIImagePtr image = XXLevelCenter::getLevelBgImageWithType(1, baseLevel, isZhubo);
    // Without a picture the size is zero, and the badge and its label collapse to nothing.
    const ui::Size size = image ? image->size() : ui::Size{};
    const double w = size.width, h = size.height;
    setBackgroundPattern(image);
    setShadowOffset(ui::Size{0, 0});
    setShadowOpacity(0);
    setFrame(ui::Rect(frame().x(), frame().y(), w, h));
    if (!_levelLabel) {
        _levelLabel = ui::make<ui::UILabel>();
        _levelLabel->setTextAlignment(platform::TextAlignment::Center);
        addSubview(_levelLabel);
    }
    // A picture of 60 x 20 leaves its first 20 points free and gives the label 40 x 20 from x =
    // 20.
    _levelLabel->setFrame(ui::Rect(h, 0, w - h, h));
    _levelLabel->setTextColor(XXLevelCenter::getLevelBgColorWithType(1, baseLevel));
    _levelLabel->setText(std::to_string(level));
    _levelLabel->setFont(platform::Font{"HelveticaNeue", {}, 10, true});
    return size;
}
