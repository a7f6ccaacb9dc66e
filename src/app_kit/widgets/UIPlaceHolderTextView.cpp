/*
 * Shows the hint through a label that drawRect makes at the first draw with a placeholder. After
 * that, setText and the change notification both lead to textChanged, which finds the label by its
 * tag and fades it. Until the label exists, textChanged has nothing to do.
 */
#include "app_kit/widgets/UIPlaceHolderTextView.h"

#include "platform/NotificationCenter.h"

UIPlaceHolderTextView::UIPlaceHolderTextView(ui::Rect frame) : UITextView(frame)
{
    m_placeholderColor = ui::lightGrayColor();
    observe();
}

// The observer block holds a bare this, so it must be gone before the object is.
UIPlaceHolderTextView::~UIPlaceHolderTextView() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

void UIPlaceHolderTextView::observe()
{
    // The constructor and awakeFromNib both come here; a second registration would run textChanged
    // twice for one notification.
    if (m_observing)
        return;
    m_observing = true;
    platform::NotificationCenter::defaultCenter().addObserver("UITextViewTextDidChangeNotification", this,
                                                              [this](const platform::Notification&) { textChanged(); });
}

void UIPlaceHolderTextView::awakeFromNib()
{
    UITextView::awakeFromNib();
    if (!m_placeholderColor)
        m_placeholderColor = ui::lightGrayColor();
    observe();
}

void UIPlaceHolderTextView::textChanged()
{
    if (m_placeholder.empty())
        return;
    ui::UIView* hint = viewWithTag(kHintTag);
    if (!hint)
        return;
    // Depends on this view's own text alone, so a notification from another text view leads to the
    // alpha the hint should have anyway.
    const double alpha = text().empty() ? 1 : 0;
    ui::UIView::animate(0.25, [&] { hint->setAlpha(alpha); });
}

void UIPlaceHolderTextView::setText(const std::string& text)
{
    // The base must hold the new text first, because textChanged reads it back.
    UITextView::setText(text);
    textChanged();
}

void UIPlaceHolderTextView::drawRect(cairo_t* cr, ui::Rect rect)
{
    if (!m_placeholder.empty()) {
        if (!m_placeHolderLabel) {
            // Font and colour are taken once, here.
            m_placeHolderLabel = ui::make<ui::UILabel>(ui::Rect(8, 8, bounds().width() - 16, 0));
            m_placeHolderLabel->setLineBreakMode(ui::LineBreakMode::WordWrap);
            m_placeHolderLabel->setNumberOfLines(0);
            m_placeHolderLabel->setFont(font());
            m_placeHolderLabel->setBackgroundColor(ui::clearColor());
            m_placeHolderLabel->setTextColor(m_placeholderColor.value_or(ui::lightGrayColor()));
            // Starts hidden, so a view that already has text does not flash its hint; the check
            // below shows it when the text is empty.
            m_placeHolderLabel->setAlpha(0);
            m_placeHolderLabel->setTag(kHintTag);
            addSubview(m_placeHolderLabel);
        }
        // Set again at each draw, which is how a placeholder changed after the label was made gets
        // in.
        m_placeHolderLabel->setText(m_placeholder);
        ui::Size fit = m_placeHolderLabel->sizeThatFits(ui::Size{m_placeHolderLabel->bounds().width(), 0});
        ui::Rect f = m_placeHolderLabel->frame();
        m_placeHolderLabel->setFrame(ui::Rect(f.x(), f.y(), fit.width, fit.height));
        sendSubviewToBack(m_placeHolderLabel.get());
    }
    // Drawing only ever shows the hint, at once and without a fade; hiding it is left to
    // textChanged.
    if (text().empty() && !m_placeholder.empty())
        ui::UIView::performWithoutAnimation([&] { m_placeHolderLabel->setAlpha(1); });
    UITextView::drawRect(cr, rect);
}
