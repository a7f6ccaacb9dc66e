// A reason row of the report screen: the reason's text and, while it is the
// chosen one, a check mark at the right. Main thread only.
#pragma once

#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

#include <memory>

class UIComplainTableCell : public ui::UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "XXComplainViewCell";
    static constexpr double kHeight = 50;

    explicit UIComplainTableCell(std::string reuseIdentifier = kReuseIdentifier);
    std::string className() const override { return "UIComplainTableCell"; }

    const std::shared_ptr<ui::UILabel>& label() const { return _label; }
    void setLabel(std::shared_ptr<ui::UILabel> label) { _label = std::move(label); }
    const std::shared_ptr<ui::UIImageView>& imageViewSel() const { return _imageViewSel; }
    void setImageViewSel(std::shared_ptr<ui::UIImageView> view) { _imageViewSel = std::move(view); }
    // The check mark, or none, placed at the row's right.
    void setChecked(bool checked);

private:
    std::shared_ptr<ui::UILabel> _label;
    std::shared_ptr<ui::UIImageView> _imageViewSel;
};
