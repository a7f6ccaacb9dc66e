// A text view that shows a grey hint while it is empty: the hint fades out
// over 0.25 s when text arrives and back in when the text is gone. It
// listens to the text-change notification of every text view while it
// lives. Main thread only.
#pragma once

#include "platform/ui/UILabel.h"
#include "platform/ui/UITextView.h"

class UIPlaceHolderTextView : public ui::UITextView {
public:
    static constexpr int64_t kHintTag = 999;

    UIPlaceHolderTextView() : UIPlaceHolderTextView(ui::Rect()) {}
    explicit UIPlaceHolderTextView(ui::Rect frame);
    ~UIPlaceHolderTextView() override;
    std::string className() const override { return "UIPlaceHolderTextView"; }

    // As loaded from an interface file: keeps a placeholder and colour given,
    // fills in the defaults where none was.
    void awakeFromNib() override;

    const std::string& placeholder() const { return m_placeholder; }
    void setPlaceholder(std::string p) { m_placeholder = std::move(p); }
    std::optional<ui::Color> placeholderColor() const { return m_placeholderColor; }
    void setPlaceholderColor(std::optional<ui::Color> c) { m_placeholderColor = c; }
    const std::shared_ptr<ui::UILabel>& placeHolderLabel() const { return m_placeHolderLabel; }

    void textChanged();
    void setText(const std::string& text) override;
    void drawRect(cairo_t* cr, ui::Rect rect) override;

private:
    void observe();

    std::string m_placeholder;
    std::optional<ui::Color> m_placeholderColor;
    std::shared_ptr<ui::UILabel> m_placeHolderLabel;
    bool m_observing = false;
};
