// One item of a collection view: a plain view with a content view that the
// screens fill themselves, kept by its reuse identifier while out of view.
// Main thread only.
#pragma once

#include "platform/ui/UIView.h"

#include <string>

namespace ui {

class UICollectionViewCell : public UIView {
public:
    explicit UICollectionViewCell(std::string reuseIdentifier = {});
    std::string className() const override { return "UICollectionViewCell"; }

    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }
    UIView& contentView() { return *m_content; }
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool s) { setDrawn(m_selected, s); }
    // Called before the cell is handed out again; subviews the screen added
    // stay (screens remove theirs by tag).
    virtual void prepareForReuse() {}

    void layoutSubviews() override;
    void describe(std::string& out) const override;

private:
    std::string m_reuseIdentifier;
    std::shared_ptr<UIView> m_content;
    bool m_selected = false;
};

} // namespace ui
