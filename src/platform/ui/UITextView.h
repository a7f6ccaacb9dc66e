// A multi-line text input: text in one font and colour, wrapped to the
// view's width. As first responder it raises the keyboard and takes typing;
// each change posts "UITextViewTextDidChangeNotification" with the view as
// object. Main thread only.
#pragma once

#include "platform/Font.h"
#include "platform/TextLayout.h"
#include "platform/ui/UITextInput.h"
#include "platform/ui/UIView.h"

#include <string>

namespace ui {

class UITextView;

class UITextViewDelegate {
public:
    virtual ~UITextViewDelegate() = default;
    virtual bool shouldChangeText(UITextView&, size_t /*location*/, size_t /*length*/, const std::string&)
    {
        return true;
    }
    virtual void textViewDidChange(UITextView&) {}
    // Before the view takes the keyboard; false keeps it from editing.
    virtual bool textViewShouldBeginEditing(UITextView&) { return true; }
    virtual void textViewDidBeginEditing(UITextView&) {}
    virtual void textViewDidEndEditing(UITextView&) {}
};

class UITextView : public UIView, public UITextInput {
public:
    UITextView() { setBackgroundColor(whiteColor()); }
    explicit UITextView(Rect frame) : UIView(frame) { setBackgroundColor(whiteColor()); }
    std::string className() const override { return "UITextView"; }

    const std::string& text() const { return m_text; }
    virtual void setText(const std::string& text);
    const platform::Font& font() const { return m_font; }
    void setFont(platform::Font f) { m_font = std::move(f); setNeedsDisplay(); }
    Color textColor() const { return m_textColor; }
    void setTextColor(Color c) { m_textColor = c; setNeedsDisplay(); }
    bool isEditable() const { return m_editable; }
    void setEditable(bool e) { m_editable = e; }
    EdgeInsets textContainerInset() const { return m_inset; }
    void setTextContainerInset(EdgeInsets i) { setDrawn(m_inset, i); }
    UITextViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(UITextViewDelegate* d) { m_delegate = d; }

    bool canBecomeFirstResponder() const override { return m_editable; }
    bool showsKeyboard() const override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void touchesEnded(Point p) override;

    // The return key types a line break.
    bool pressReturn() override;

    ContentLayer contentLayer() const override { return ContentLayer::More; }
    void drawRect(cairo_t* cr, Rect rect) override;
    // A negative inset puts the text past the bounds.
    EdgeInsets drawingOutsets() const override;
    void describe(std::string& out) const override;

protected:
    const std::string& editedText() const override { return m_text; }
    void changeText(size_t location, size_t length, const std::string& replacement) override;
    size_t cursorOnLine(size_t cursor, CursorMove move, double column) const override;
    double cursorColumn(size_t cursor) const override;
    void cursorMoved() override { setNeedsDisplay(); }

private:
    platform::TextStyle textStyle() const;

    std::string m_text;
    platform::Font m_font = platform::Font::systemFont(12);
    Color m_textColor = blackColor();
    bool m_editable = true;
    EdgeInsets m_inset{8, 5, 8, 5};
    UITextViewDelegate* m_delegate = nullptr;
};

} // namespace ui
