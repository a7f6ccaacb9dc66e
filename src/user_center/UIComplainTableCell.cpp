#include "user_center/UIComplainTableCell.h"

#include <cmath>

UIComplainTableCell::UIComplainTableCell(std::string reuseIdentifier) : UITableViewCell(std::move(reuseIdentifier))
{
    setBackgroundColor(ui::whiteColor());
    const double width = std::floor(ui::mainScreenBounds().width());
    auto& content = contentView();
    _label = ui::make<ui::UILabel>(ui::Rect(16, (kHeight - 14) / 2, 250, 14));
    _label->setFont(platform::Font::systemFont(14));
    _label->setTextColor(ui::rgb(51, 51, 51));
    content.addSubview(_label);
    _imageViewSel = ui::make<ui::UIImageView>();
    content.addSubview(_imageViewSel);
    auto line = ui::make<ui::UIView>(ui::Rect(16, 49, width - 16, 1));
    line->setBackgroundColor(ui::rgb(229, 229, 229));
    content.addSubview(line);
}

void UIComplainTableCell::setChecked(bool checked)
{
    const ui::UIImagePtr mark = checked ? ui::UIImage::imageNamed("select") : nullptr;
    _imageViewSel->setImage(mark);
    const ui::Size size = mark ? mark->size() : ui::Size{0, 0};
    const double width = std::floor(ui::mainScreenBounds().width());
    _imageViewSel->setFrame(ui::Rect(width - 16 - size.width, (kHeight - size.height) / 2, size.width, size.height));
}
