/*
 * Shows the title, colour and pictures that belong to the control's present state. The setters
 * fill one table per property, and refresh() looks the state up in them, hands the results to the
 * label and the image view, and lays the button out at once. The background picture is no subview:
 * drawRect() paints it from the same lookup. Code that changes a table or the state must therefore
 * call refresh() afterwards.
 */
#include "platform/ui/UIButton.h"

#include "platform/ui/UIDrawing.h"

#include <algorithm>
#include <cmath>

namespace ui {

UIButton::UIButton() : UIButton(Rect()) {}

UIButton::UIButton(Rect frame) : UIControl(frame)
{
    m_titleLabel = make<UILabel>();
    m_titleLabel->setFont(platform::Font::systemFont(15));
    m_titleLabel->setTextColor(whiteColor());
    m_titleLabel->setUserInteractionEnabled(false);
    m_imageView = make<UIImageView>();
}

template <typename T> std::optional<T> UIButton::lookup(const std::map<unsigned, T>& table, unsigned state)
{
    // An exact entry wins even when it holds an empty title or a null image, so such an entry
    // hides the normal one instead of falling back to it.
    if (auto it = table.find(state); it != table.end())
        return it->second;
    // Selected and highlighted fall back to selected, then to normal.
    if ((state & ControlStateSelected) && state != ControlStateSelected)
        if (auto it = table.find(ControlStateSelected); it != table.end())
            return it->second;
    // The last resort for other states too: a disabled button without an entry of its own looks
    // like a normal one.
    if (auto it = table.find(ControlStateNormal); it != table.end())
        return it->second;
    return std::nullopt;
}

void UIButton::setTitle(const std::string& title, unsigned state)
{
    noteChange();
    m_titles[state] = title;
    refresh();
}

void UIButton::setTitleColor(Color color, unsigned state)
{
    m_titleColors[state] = color;
    refresh();
}

void UIButton::setImage(UIImagePtr image, unsigned state)
{
    noteChange();
    m_images[state] = std::move(image);
    refresh();
}

void UIButton::setBackgroundImage(UIImagePtr image, unsigned state)
{
    m_backgrounds[state] = std::move(image);
    refresh();
}

std::string UIButton::titleForState(unsigned state) const { return lookup(m_titles, state).value_or(""); }
std::optional<Color> UIButton::titleColorForState(unsigned state) const { return lookup(m_titleColors, state); }
UIImagePtr UIButton::imageForState(unsigned state) const { return lookup(m_images, state).value_or(nullptr); }
UIImagePtr UIButton::backgroundImageForState(unsigned state) const
{
    return lookup(m_backgrounds, state).value_or(nullptr);
}

// The base class goes first in these three, so that refresh() reads the new state.
void UIButton::setEnabled(bool on) { UIControl::setEnabled(on); refresh(); }
void UIButton::setSelected(bool on) { UIControl::setSelected(on); refresh(); }
void UIButton::setHighlighted(bool on) { UIControl::setHighlighted(on); refresh(); }

void UIButton::refresh()
{
    if (!m_titleLabel)
        return;
    const unsigned s = state();
    m_titleLabel->setText(titleForState(s));
    // With no colour for this state, nor one to fall back on, the label keeps the colour it has,
    // which starts as white.
    if (auto c = titleColorForState(s))
        m_titleLabel->setTextColor(*c);
    m_imageView->setImage(imageForState(s));
    // The background picture is the button's own drawing, and it follows the
    // state as much as the pictures set for it.
    setNeedsDisplay();
    // Title and image are subviews only while they have something to show.
    if (!m_titleLabel->text().empty() && m_titleLabel->superview() != this)
        addSubview(m_titleLabel);
    // Index 0 puts the picture beneath the title, whichever of the two was added first.
    if (m_imageView->image() && m_imageView->superview() != this)
        insertSubview(m_imageView, 0);
    setNeedsLayout();
    // Laid out now rather than later, so the frames already match the new content when a setter
    // returns.
    layoutIfNeeded();
}

// The proposed size is ignored. A 40 x 18 title beside a 20 x 20 image, with content insets of 10
// all round and a left title inset of 5, gives 85 x 40; a 100 x 30 background then widens that to
// 100 x 40.
Size UIButton::sizeThatFits(Size) const
{
    Size title = m_titleLabel->text().empty() ? Size{} : m_titleLabel->sizeThatFits(Size{});
    UIImagePtr image = imageForState(state());
    Size img = image ? image->size() : Size{};
    double w = title.width + img.width + m_contentInsets.left + m_contentInsets.right + m_titleInsets.left
               + m_titleInsets.right;
    double h = std::max(title.height, img.height) + m_contentInsets.top + m_contentInsets.bottom;
    if (UIImagePtr bg = backgroundImageForState(state())) {
        w = std::max(w, bg->size().width);
        h = std::max(h, bg->size().height);
    }
    return Size{w, h};
}

void UIButton::layoutSubviews()
{
    Rect content = m_contentInsets.apply(bounds());
    Size img = m_imageView->image() ? m_imageView->image()->size() : Size{};
    // A picture larger than the room for it is shrunk to fit, keeping its
    // shape, never grown: an avatar fetched at 200 x 200 fills a 38-point
    // round button instead of showing only its middle.
    const double roomW = std::max(0.0, content.width() - m_imageInsets.left - m_imageInsets.right);
    // Insets larger than the content leave a room of 0, never a negative one that would turn the
    // scale negative.
    const double roomH = std::max(0.0, content.height() - m_imageInsets.top - m_imageInsets.bottom);
    if (img.width > 0 && img.height > 0 && (img.width > roomW || img.height > roomH)) {
        // The tighter side decides: a 60 x 30 picture in a room of 30 x 40 is scaled by 0.5 to 30
        // x 15.
        const double scale = std::min(roomW / img.width, roomH / img.height);
        img = Size{img.width * scale, img.height * scale};
    }
    Size title = m_titleLabel->text().empty() ? Size{} : m_titleLabel->sizeThatFits(Size{});
    double imgW = img.width + m_imageInsets.left + m_imageInsets.right;
    double titleW = title.width + m_titleInsets.left + m_titleInsets.right;
    // The title gives way when both do not fit.
    titleW = std::max(0.0, std::min(titleW, content.width() - imgW));
    // Image and title are aligned as one block, insets included. In a content 100 wide starting at
    // 0, an image of 20 and a title of 40 make 60, so the block starts at 20 when centred and at
    // 40 when aligned right. Other alignments start at the left edge.
    double total = imgW + titleW;
    double x = content.x();
    switch (contentHorizontalAlignment()) {
    case HorizontalAlignment::Center: x = content.midX() - total / 2; break;
    case HorizontalAlignment::Right: x = content.maxX() - total; break;
    default: break;
    }
    auto yFor = [&](double h, const EdgeInsets& insets) {
        switch (contentVerticalAlignment()) {
        case VerticalAlignment::Top: return content.y() + insets.top;
        case VerticalAlignment::Bottom: return content.maxY() - h - insets.bottom;
        // Centred content moves by half the difference of its insets: height 20 in a content of 40
        // with a top inset of 4 lands at 12, not 10.
        default: return content.midY() - h / 2 + (insets.top - insets.bottom) / 2;
        }
    };
    m_imageView->setFrame(Rect(x + m_imageInsets.left, yFor(img.height, m_imageInsets), img.width, img.height));
    double titleX = x + imgW + m_titleInsets.left;
    // titleW still includes the title's insets, so they come off here; a title squeezed below
    // their sum gets width 0.
    m_titleLabel->setFrame(Rect(titleX, yFor(title.height, m_titleInsets),
                                std::max(0.0, titleW - m_titleInsets.left - m_titleInsets.right), title.height));
}

void UIButton::drawRect(cairo_t* cr, Rect)
{
    // Covers the whole bounds, since the content insets only move the title and the image.
    if (UIImagePtr bg = currentBackgroundImage())
        drawImage(cr, *bg, bounds());
}

void UIButton::describe(std::string& out) const
{
    std::string title = titleForState(state());
    if (!title.empty())
        out += " title=\"" + title + "\"";
    if (UIImagePtr image = imageForState(state()))
        out += " image=" + image->name();
    if (UIImagePtr bg = backgroundImageForState(state()))
        out += " background=" + bg->name();
    // The button's own fields come before those of the base class, and each shows the value in
    // effect after fallback.
    UIControl::describe(out);
}

} // namespace ui
