/*
 * Turns every edit of the text field into a redraw of six boxes. The field alone holds the code;
 * buildLayout creates the boxes, labels and cursors once, and makeDataWithStr derives their whole
 * look from the text it is given, without writing to the field. An edit is first cut to kLength
 * characters and then drawn.
 */
#include "payment/VMVeryCodeView.h"

#include "payment/PaymentLook.h"

namespace {

// The characters of a UTF-8 text, each as its bytes.
std::vector<std::string> characters(const std::string& text)
{
    std::vector<std::string> out;
    for (unsigned char c : text) {
        // A byte of the form 10xxxxxx continues the character before it: in C3 A9, C3 opens a
        // character and A9 joins it. The empty check keeps a stray leading continuation byte from
        // calling back() on an empty vector.
        if ((c & 0xC0) != 0x80 || out.empty())
            out.emplace_back();
        out.back() += static_cast<char>(c);
    }
    return out;
}

} // namespace

VMVeryCodeView::VMVeryCodeView(ui::Rect frame) : ui::UIView(ui::Rect(frame.x(), frame.y(), kWidth, kHeight))
{
    buildLayout();
}

void VMVeryCodeView::buildLayout()
{
    m_textField = ui::make<ui::UITextField>(ui::Rect());
    m_textField->setKeyboardType(4);
    m_textField->addTarget(this, [this](ui::UIControl&) { textFieldDidChange(); }, ui::ControlEventEditingChanged);
    addSubview(m_textField);
    for (size_t i = 0; i < kLength; ++i) {
        auto box = ui::make<ui::UIView>(ui::Rect(kPitch * static_cast<double>(i), 0, kBox, kBox));
        box->setBackgroundColor(ui::whiteColor());
        box->setCornerRadius(1);
        box->setUserInteractionEnabled(false);
        auto label = PaymentLook::label(ui::Rect(0, 0, kBox, kBox), "", platform::Font::systemFont(17),
                                        PaymentLook::titleColour(), platform::TextAlignment::Center);
        box->addSubview(label);
        auto cursor = ui::make<ui::UIView>(ui::Rect((kBox - 9) / 2, kBox - 11.5, 9, 0.5));
        cursor->setBackgroundColor(PaymentLook::lineColour());
        addSubview(box);
        m_boxes[i] = box;
        m_labels[i] = label;
        m_cursors[i] = cursor;
    }
    makeDataWithStr("");
}

void VMVeryCodeView::textFieldDidChange()
{
    auto chars = characters(m_textField->text());
    // The limit counts characters, not bytes, so a multi-byte character is never split.
    if (chars.size() > kLength) {
        std::string kept;
        for (size_t i = 0; i < kLength; ++i)
            kept += chars[i];
        m_textField->setText(kept);
    }
    makeDataWithStr(m_textField->text());
}

void VMVeryCodeView::makeDataWithStr(const std::string& code)
{
    const auto chars = characters(code);
    const size_t n = std::min(chars.size(), kLength);
    for (size_t i = 0; i < kLength; ++i) {
        m_labels[i]->setText(i < n ? chars[i] : std::string());
        // With three characters, boxes 0 to 3 are framed and box 3 has the cursor. With six, n is
        // 6, so all are framed and no cursor shows.
        if (i <= n) {
            m_boxes[i]->setBorderWidth(1);
            m_boxes[i]->setBorderColor(PaymentLook::accent());
        } else {
            m_boxes[i]->setBorderWidth(0);
        }
        if (i == n) {
            if (m_cursors[i]->superview() != m_boxes[i].get())
                m_boxes[i]->addSubview(m_cursors[i]);
        } else {
            m_cursors[i]->removeFromSuperview();
        }
    }
}

void VMVeryCodeView::touchesEnded(ui::Point p)
{
    ui::UIView::touchesEnded(p);
    m_textField->becomeFirstResponder();
}
