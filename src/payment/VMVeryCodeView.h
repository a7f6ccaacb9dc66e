// The six-box entry of an SMS code: typing goes to a text field no one sees,
// and the boxes draw what it holds, framing the filled boxes and the next
// one, which carries a cursor line. A touch on the view brings the keyboard
// up. Main thread only.
#pragma once

#include "platform/ui/UILabel.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIView.h"

#include <array>
#include <memory>
#include <string>

class VMVeryCodeView : public ui::UIView {
public:
    static constexpr double kWidth = 261;
    static constexpr double kHeight = 40;
    static constexpr double kBox = 40;
    static constexpr double kPitch = 45;
    static constexpr size_t kLength = 6;

    // Keeps the origin; the size is always 261 x 40.
    explicit VMVeryCodeView(ui::Rect frame);
    std::string className() const override { return "VMVeryCodeView"; }

    ui::UITextField& textField() { return *m_textField; }
    std::string code() const { return m_textField->text(); }
    void textFieldDidChange();
    void makeDataWithStr(const std::string& code);
    void touchesEnded(ui::Point p) override;

    // For the screen's tests: box i's frame state.
    bool isBoxFramed(size_t i) const { return m_boxes[i]->borderWidth() > 0; }
    bool hasCursor(size_t i) const { return m_cursors[i] && m_cursors[i]->superview(); }

private:
    void buildLayout();

    std::shared_ptr<ui::UITextField> m_textField;
    std::array<std::shared_ptr<ui::UIView>, kLength> m_boxes;
    std::array<std::shared_ptr<ui::UILabel>, kLength> m_labels;
    std::array<std::shared_ptr<ui::UIView>, kLength> m_cursors;
};
