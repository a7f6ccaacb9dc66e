/*
 * Builds a row's content view at once but its label and image view when first asked for, then sets
 * them out from left to right at layout.
 */
#include "platform/ui/UITableViewCell.h"

namespace ui {

UITableViewCell::UITableViewCell(std::string reuseIdentifier)
    : UIView(Rect(0, 0, mainScreenBounds().width(), 44)), m_reuseIdentifier(std::move(reuseIdentifier))
{
    setBackgroundColor(whiteColor());
    m_content = make<UIView>(bounds());
    m_content->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    addSubview(m_content);
}

UILabel& UITableViewCell::textLabel()
{
    if (!m_textLabel) {
        m_textLabel = make<UILabel>();
        m_content->addSubview(m_textLabel);
        setNeedsLayout();
    }
    return *m_textLabel;
}

UIImageView& UITableViewCell::imageView()
{
    if (!m_imageView) {
        m_imageView = make<UIImageView>();
        m_content->addSubview(m_imageView);
        setNeedsLayout();
    }
    return *m_imageView;
}

void UITableViewCell::layoutSubviews()
{
    m_content->setFrame(bounds());
    // With an image 20 wide the label starts at 15 + 20 + 15 = 50; with none, or an image view
    // still without an image, it starts at 15.
    double x = 15;
    if (m_imageView && m_imageView->image()) {
        Size s = m_imageView->image()->size();
        m_imageView->setFrame(Rect(x, (bounds().height() - s.height) / 2, s.width, s.height));
        x += s.width + 15;
    }
    // Clamped at zero so that a row narrower than its margins does not give the label a negative
    // width.
    if (m_textLabel)
        m_textLabel->setFrame(Rect(x, 0, std::max(0.0, bounds().width() - x - 15), bounds().height()));
}

void UITableViewCell::describe(std::string& out) const
{
    if (!m_reuseIdentifier.empty())
        out += " reuse=" + m_reuseIdentifier;
    if (m_selected)
        out += " selected";
}

} // namespace ui
