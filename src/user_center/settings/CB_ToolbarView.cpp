/*
 * Builds the bar's two buttons and passes their taps on: each button's target calls cancelAction
 * or compelteAction, which hands the bar itself to the delegate. The bar neither closes itself nor
 * holds a picked value, so what follows a tap is the delegate's work.
 */
#include "user_center/settings/CB_ToolbarView.h"

#include "platform/Bundle.h"

namespace {

constexpr double kButtonWidth = 60;

std::shared_ptr<ui::UIButton> barButton(const std::string& title, ui::Rect frame)
{
    auto button = ui::make<ui::UIButton>(frame);
    button->setTitle(title, ui::ControlStateNormal);
    button->titleLabel().setFont(platform::Font::systemFont(16));
    button->setTitleColor(ui::rgb(0, 122, 255), ui::ControlStateNormal);
    return button;
}

} // namespace

CB_ToolbarView::CB_ToolbarView(ui::Rect frame) : UIView(ui::Rect(0, frame.y(), frame.width(), frame.height()))
{
    setBackgroundColor(ui::whiteColor());
    // The toolbar has its own fixed height, whatever the frame's; with a width of 320 the right
    // button starts at 260.
    const double W = frame.width();
    m_myToolbar = ui::make<ui::UIToolbar>(ui::Rect(0, 0, W, ui::UIToolbar::kHeight));
    m_myToolbar->setBackgroundColor(ui::rgb(247, 247, 247));
    auto& bundle = platform::Bundle::main();
    m_cancel = barButton(bundle.localizedString("ALERT_BUTTON_CAN", "取消"), ui::Rect(0, 0, kButtonWidth, ui::UIToolbar::kHeight));
    m_done = barButton(bundle.localizedString("CB_ToolbarView2", "完成"),
                       ui::Rect(W - kButtonWidth, 0, kButtonWidth, ui::UIToolbar::kHeight));
    // The buttons are the bar's own, so the bar is there whenever they are tapped.
    m_cancel->addTarget(this, [this](ui::UIControl&) { cancelAction(); }, ui::ControlEventTouchUpInside);
    m_done->addTarget(this, [this](ui::UIControl&) { compelteAction(); }, ui::ControlEventTouchUpInside);
    m_myToolbar->addSubview(m_cancel);
    m_myToolbar->addSubview(m_done);
    addSubview(m_myToolbar);
}

void CB_ToolbarView::cancelAction()
{
    // lock gives a strong pointer for the length of the call, so the delegate can't be freed
    // midway; once it is gone the tap does nothing.
    if (auto delegate = m_delegate.lock())
        delegate->didCanceled(*this);
}

void CB_ToolbarView::compelteAction()
{
    if (auto delegate = m_delegate.lock())
        delegate->didFinashed(*this);
}
