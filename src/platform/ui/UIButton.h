// A control with a title, an image and a background picture per state, laid
// out side by side (image first) within the content insets and aligned as
// the control says. Main thread only.
#pragma once

#include "platform/ui/UIControl.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

#include <map>
#include <optional>
#include <string>

namespace ui {

// Holds its looks in tables keyed by state and pushes the matching ones into its label and image
// view. Both views exist from construction on, so the references handed out below stay valid as
// long as the button does.
class UIButton : public UIControl {
public:
    UIButton();
    explicit UIButton(Rect frame);
    std::string className() const override { return "UIButton"; }

    // Setting a value for a state other than the present one only stores it; it shows once the
    // control enters that state.
    virtual void setTitle(const std::string& title, unsigned state);
    void setTitleColor(Color color, unsigned state);
    void setImage(UIImagePtr image, unsigned state);
    void setBackgroundImage(UIImagePtr image, unsigned state);
    // The value for the state, else the normal one.
    std::string titleForState(unsigned state) const;
    // Empty when neither the state nor its fallbacks have a colour, whereas a missing title reads
    // as "" and a missing picture as null.
    std::optional<Color> titleColorForState(unsigned state) const;
    UIImagePtr imageForState(unsigned state) const;
    UIImagePtr backgroundImageForState(unsigned state) const;
    std::string currentTitle() const { return titleForState(state()); }
    UIImagePtr currentImage() const { return imageForState(state()); }
    UIImagePtr currentBackgroundImage() const { return backgroundImageForState(state()); }

    // Good for font and similar settings. Text written straight to the label is replaced at the
    // next refresh by the title from the table.
    UILabel& titleLabel() { return *m_titleLabel; }
    const UILabel& titleLabel() const { return *m_titleLabel; }
    UIImageView& imageView() { return *m_imageView; }

    EdgeInsets contentEdgeInsets() const { return m_contentInsets; }
    // Changing insets only marks the layout as needed; the frames move at the next layout pass.
    void setContentEdgeInsets(EdgeInsets i) { m_contentInsets = i; setNeedsLayout(); }
    EdgeInsets titleEdgeInsets() const { return m_titleInsets; }
    void setTitleEdgeInsets(EdgeInsets i) { m_titleInsets = i; setNeedsLayout(); }
    EdgeInsets imageEdgeInsets() const { return m_imageInsets; }
    void setImageEdgeInsets(EdgeInsets i) { m_imageInsets = i; setNeedsLayout(); }

    void layoutSubviews() override;
    Size sizeThatFits(Size size) const override;
    ContentLayer contentLayer() const override { return ContentLayer::More; }
    void drawRect(cairo_t* cr, Rect rect) override;
    void describe(std::string& out) const override;

    void setEnabled(bool on) override;
    void setSelected(bool on) override;
    void setHighlighted(bool on) override;

private:
    // Defined in the source file, so it can be used only there.
    template <typename T> static std::optional<T> lookup(const std::map<unsigned, T>& table, unsigned state);
    void refresh();

    // The key is the whole state value, so selected plus highlighted has an entry apart from
    // selected.
    std::map<unsigned, std::string> m_titles;
    std::map<unsigned, Color> m_titleColors;
    std::map<unsigned, UIImagePtr> m_images;
    std::map<unsigned, UIImagePtr> m_backgrounds;
    // Owned here as well, because the label and the image view join the view tree only once they
    // have content.
    std::shared_ptr<UILabel> m_titleLabel;
    std::shared_ptr<UIImageView> m_imageView;
    EdgeInsets m_contentInsets, m_titleInsets, m_imageInsets;
};

} // namespace ui
