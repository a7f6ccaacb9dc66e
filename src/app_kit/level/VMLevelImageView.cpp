/*
 * Shows a tier picture, with or without a number on it. setLevelImageParam picks the picture and
 * the number, then forces a layout, and layoutSubviews creates the subviews on first need and
 * places them. The two share _image, _level and m_empty, so a later layout, after a resize for
 * instance, repeats the same badge.
 */
#include "app_kit/level/VMLevelImageView.h"

namespace {

ui::UIImagePtr badgePicture(bool user, int32_t baseLevel, const char* suffix)
{
    return ui::UIImage::imageNamed((user ? "icon_user_" : "icon_star_") + std::to_string(baseLevel) + suffix);
}

} // namespace

ui::Size VMLevelImageView::setLevelImageParam(int32_t baseLevel, int32_t level, bool bUserLevel, int32_t type)
{
    // The subviews may not exist yet, as the first layout makes them. m_empty is what keeps the
    // badge blank: without it the next layout would see no _image and load a picture again.
    if (baseLevel < 0) {
        if (_contentImageView)
            _contentImageView->setImage(nullptr);
        if (_label)
            _label->setText({});
        _image = nullptr;
        _level = -1;
        m_empty = true;
        return ui::Size{};
    }
    m_empty = false;
    const char* suffix = type == 2 ? "_24" : type == 3 ? "_150" : "_16";
    // -1 tells layoutSubviews to write no number; a negative level with type 2 has the same
    // effect.
    _level = type == 2 ? level : -1;
    _baseLevel = std::max(baseLevel, 1);
    _image = badgePicture(bUserLevel, _baseLevel, suffix);
    setNeedsLayout();
    // The layout has to run before the size is read: when the chosen picture is not found,
    // layoutSubviews puts the user's "_16" picture of the tier into _image, and its size is then
    // the answer.
    layoutIfNeeded();
    return _image ? _image->size() : ui::Size{};
}

void VMLevelImageView::layoutSubviews()
{
    if (m_empty)
        return;
    if (!_image)
        _image = badgePicture(true, _baseLevel, "_16");
    if (!_contentImageView) {
        _contentImageView = ui::make<ui::UIImageView>();
        addSubview(_contentImageView);
    }
    const ui::Size picture = _image ? _image->size() : ui::Size{};
    _contentImageView->setImage(_image);
    // The picture keeps its own size: one 24 wide in a view 40 wide starts at x = 8.
    _contentImageView->setFrame(ui::Rect((bounds().width() - picture.width) / 2,
                                         (bounds().height() - picture.height) / 2, picture.width, picture.height));
    if (_level < 0) {
        if (_label)
            _label->setText({});
        return;
    }
    if (!_label) {
        _label = ui::make<ui::UILabel>();
        _label->setBackgroundColor(ui::clearColor());
        _label->setTextAlignment(platform::TextAlignment::Center);
        _label->setFont(platform::Font::boldSystemFont(8));
        _label->setTextColor(ui::whiteColor());
        _contentImageView->addSubview(_label);
    }
    // The label lies inside the picture view, so these are the picture's coordinates. The left 10
    // points stay free, and a picture narrower than that gives a width of 0, not a negative one.
    _label->setFrame(ui::Rect(10, 0, std::max(0.0, picture.width - 10), picture.height));
    _label->setText(std::to_string(_level));
}
