// A row of a table view: a content view with a text label and an image
// view, a selection style and the identifier it is reused under. Main
// thread only.
#pragma once

#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

namespace ui {

class UITableViewCell : public UIView {
public:
    explicit UITableViewCell(std::string reuseIdentifier = {});
    std::string className() const override { return "UITableViewCell"; }

    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }
    UIView& contentView() { return *m_content; }
    UILabel& textLabel();
    UIImageView& imageView();
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool s) { setDrawn(m_selected, s); }
    int selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(int s) { m_selectionStyle = s; }
    // Called before the cell is handed out again.
    virtual void prepareForReuse() {}

    void layoutSubviews() override;
    void describe(std::string& out) const override;

private:
    std::string m_reuseIdentifier;
    UIViewPtr m_content;
    std::shared_ptr<UILabel> m_textLabel;
    std::shared_ptr<UIImageView> m_imageView;
    bool m_selected = false;
    int m_selectionStyle = 3;
};

} // namespace ui
