// A one-line text input: text, placeholder, font, colour and alignment,
// left and right views (the text keeps clear of those shown), and the rects
// subclasses move (text, placeholder, editing). As first
// responder it raises the keyboard and takes typing; each change posts
// "UITextFieldTextDidChangeNotification" and the editing-changed event.
// Main thread only.
#pragma once

#include "platform/Font.h"
#include "platform/TextLayout.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UITextInput.h"

#include <functional>
#include <string>

namespace ui {

class UITextField;

class UITextFieldDelegate {
public:
    virtual ~UITextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(UITextField&) { return true; }
    virtual void textFieldDidBeginEditing(UITextField&) {}
    virtual void textFieldDidEndEditing(UITextField&) {}
    // The replacement of the given UTF-8 byte range; false refuses it.
    virtual bool shouldChangeCharacters(UITextField&, size_t /*location*/, size_t /*length*/,
                                        const std::string& /*replacement*/)
    {
        return true;
    }
    virtual bool textFieldShouldReturn(UITextField&) { return true; }
};

enum class ViewMode { Never = 0, WhileEditing = 1, UnlessEditing = 2, Always = 3 };

class UITextField : public UIControl, public UITextInput {
public:
    using UIControl::UIControl;
    std::string className() const override { return "UITextField"; }

    const std::string& text() const { return m_text; }
    void setText(std::string text);
    const std::string& placeholder() const { return m_placeholder; }
    void setPlaceholder(std::string p) { m_placeholder = std::move(p); setNeedsDisplay(); }
    std::optional<Color> placeholderColor() const { return m_placeholderColor; }
    void setPlaceholderTextColor(std::optional<Color> c) { m_placeholderColor = c; setNeedsDisplay(); }
    std::optional<platform::Font> placeholderFont() const { return m_placeholderFont; }
    void setPlaceholderFont(std::optional<platform::Font> f) { setDrawn(m_placeholderFont, std::move(f)); }
    // A shadow under the placeholder's letters (none unless a colour is set).
    std::optional<Color> placeholderShadowColor() const { return m_placeholderShadowColor; }
    void setPlaceholderShadow(std::optional<Color> color, Size offset)
    {
        m_placeholderShadowColor = color;
        m_placeholderShadowOffset = offset;
        setNeedsDisplay();
    }
    const platform::Font& font() const { return m_font; }
    void setFont(platform::Font f) { m_font = std::move(f); setNeedsDisplay(); }
    Color textColor() const { return m_textColor; }
    void setTextColor(Color c) { m_textColor = c; setNeedsDisplay(); }
    // Where the text and the placeholder sit in the text rect.
    platform::TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(platform::TextAlignment a) { m_alignment = a; setNeedsDisplay(); }
    bool isSecureTextEntry() const { return m_secure; }
    void setSecureTextEntry(bool s) { setDrawn(m_secure, s); }
    int returnKeyType() const { return m_returnKey; }
    void setReturnKeyType(int k) { m_returnKey = k; }
    int keyboardType() const { return m_keyboardType; }
    void setKeyboardType(int k) { m_keyboardType = k; }
    const UIImagePtr& background() const { return m_background; }
    void setBackground(UIImagePtr i) { setDrawn(m_background, std::move(i)); }
    const UIViewPtr& leftView() const { return m_leftView; }
    void setLeftView(UIViewPtr v);
    ViewMode leftViewMode() const { return m_leftViewMode; }
    void setLeftViewMode(ViewMode m) { m_leftViewMode = m; setNeedsLayout(); }
    // A view at the field's right end (a clear control), shown as its mode says.
    const UIViewPtr& rightView() const { return m_rightView; }
    void setRightView(UIViewPtr v);
    ViewMode rightViewMode() const { return m_rightViewMode; }
    void setRightViewMode(ViewMode m) { m_rightViewMode = m; setNeedsLayout(); }
    UITextFieldDelegate* delegate() const { return m_delegate; }
    void setDelegate(UITextFieldDelegate* d) { m_delegate = d; }
    bool isEditing() const { return isFirstResponder(); }
    // The return key stays disabled while the field is empty.
    bool enablesReturnKeyAutomatically() const { return m_enablesReturnKeyAutomatically; }
    void setEnablesReturnKeyAutomatically(bool on) { m_enablesReturnKeyAutomatically = on; }

    // The bounds less the side views shown at present.
    virtual Rect textRectForBounds(Rect bounds) const;
    virtual Rect placeholderRectForBounds(Rect bounds) const { return textRectForBounds(bounds); }
    virtual Rect editingRectForBounds(Rect bounds) const { return textRectForBounds(bounds); }
    virtual void drawPlaceholderInRect(cairo_t* cr, Rect rect);
    virtual void drawTextInRect(cairo_t* cr, Rect rect);

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool showsKeyboard() const override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void touchesEnded(Point p) override;

    bool pressReturn() override;

    void layoutSubviews() override;
    ContentLayer contentLayer() const override { return ContentLayer::More; }
    void drawRect(cairo_t* cr, Rect rect) override;
    void describe(std::string& out) const override;

protected:
    const std::string& editedText() const override { return m_text; }
    void changeText(size_t location, size_t length, const std::string& replacement) override;
    void cursorMoved() override { setNeedsDisplay(); }

private:
    std::string shownText() const;
    // Where the line starts while it is edited in the rect.
    double editingTextX(Rect rect) const;
    void drawCursorInRect(cairo_t* cr, Rect rect);
    bool sideViewShown(const UIViewPtr& view, ViewMode mode) const;
    // Adds or removes the side view as its mode says and places it.
    void placeSideView(const UIViewPtr& view, ViewMode mode, bool atRight);

    std::string m_text;
    std::string m_placeholder;
    std::optional<Color> m_placeholderColor;
    std::optional<platform::Font> m_placeholderFont;
    std::optional<Color> m_placeholderShadowColor;
    Size m_placeholderShadowOffset{0, 0};
    platform::Font m_font = platform::Font::systemFont(17);
    Color m_textColor = blackColor();
    platform::TextAlignment m_alignment = platform::TextAlignment::Left;
    bool m_secure = false;
    int m_returnKey = 0;
    int m_keyboardType = 0;
    bool m_enablesReturnKeyAutomatically = false;
    UIImagePtr m_background;
    UIViewPtr m_leftView;
    ViewMode m_leftViewMode = ViewMode::Never;
    UIViewPtr m_rightView;
    ViewMode m_rightViewMode = ViewMode::Never;
    UITextFieldDelegate* m_delegate = nullptr;
    // How far a line wider than the field is scrolled while edited.
    mutable double m_scroll = 0;
};

} // namespace ui
