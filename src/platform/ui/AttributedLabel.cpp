/*
 * Connects a laid-out text container to the view tree: its runs and rectangles supply the
 * subviews, the drawing and the link hit tests. Setting a container replaces the attached views
 * and asks for layout, which then places them. A touch is routed once, where it begins: it either
 * works the pressed link, kept as a run index that drawing also reads, or goes to the base class
 * until it ends or is cancelled.
 */
#include "platform/ui/AttributedLabel.h"

namespace ui {

void AttributedLabel::setTextContainer(std::shared_ptr<TextContainer> container)
{
    noteChange();
    // A view that has since moved to another superview is left there; only those still under this
    // label are taken out.
    for (auto& v : m_attached)
        if (v->superview() == this)
            v->removeFromSuperview();
    m_attached.clear();
    m_container = std::move(container);
    // The index counts runs of the old container, so it must not outlive it.
    m_pressed.reset();
    if (m_container) {
        const auto& runs = m_container->attributedText().runs();
        for (const auto& [index, rect] : m_container->attachmentRects()) {
            if (const auto& view = runs[index].attachment->view) {
                m_attached.push_back(view);
                addSubview(view);
            }
        }
    }
    setNeedsLayout();
    setNeedsDisplay();
}

std::optional<size_t> AttributedLabel::linkIndexAt(Point p) const
{
    return m_container ? m_container->linkRunAt(p) : std::nullopt;
}

// The pointer leads into the container's own runs, so it must not be kept past a change of
// container.
const NSAttributedString::Run* AttributedLabel::linkAtPoint(Point p) const
{
    auto i = linkIndexAt(p);
    return i ? &m_container->attributedText().runs()[*i] : nullptr;
}

// The offered size is ignored, as the width was settled at layout. Rounding up keeps fractions
// inside: 100.2 by 33.5 gives 101 by 34.
Size AttributedLabel::sizeThatFits(Size) const
{
    if (!m_container)
        return Size{0, 0};
    Size s = m_container->textSize();
    return Size{std::ceil(s.width), std::ceil(s.height)};
}

void AttributedLabel::layoutSubviews()
{
    if (!m_container)
        return;
    const auto& runs = m_container->attributedText().runs();
    for (const auto& [index, rect] : m_container->attachmentRects())
        if (const auto& view = runs[index].attachment->view; view && view->superview() == this)
            view->setFrame(rect);
}

void AttributedLabel::drawRect(cairo_t* cr, Rect)
{
    if (!m_container)
        return;
    const Look look{m_container->revision(), displayRequests(), bounds().size, m_pressed, m_pressedColor};
    const bool same = look == m_look;
    m_look = look;
    m_kept.draw(cr, same, [this](cairo_t* c) { m_container->draw(c, Point{0, 0}, m_pressed, m_pressedColor); });
}

bool AttributedLabel::Look::operator==(const Look& o) const
{
    return text == o.text && displayRequests == o.displayRequests && size == o.size &&
           pressed == o.pressed && pressedColor.has_value() == o.pressedColor.has_value() &&
           (!pressedColor || sameColor(*pressedColor, *o.pressedColor));
}

void AttributedLabel::setPressed(std::optional<size_t> run)
{
    if (run == m_pressed)
        return;
    m_pressed = run;
    setNeedsDisplay();
}

void AttributedLabel::touchesBegan(Point p)
{
    m_passedOn = false;
    if (auto i = linkIndexAt(p)) {
        setPressed(i);
        return;
    }
    m_passedOn = true;
    UIView::touchesBegan(p);
}

// Sliding from link run 2 onto run 4 presses 4, and lifting there reports 4.
void AttributedLabel::touchesMoved(Point p)
{
    if (m_passedOn) {
        UIView::touchesMoved(p);
        return;
    }
    // Off the link the press lifts; back on it, it comes back.
    if (m_pressed || linkIndexAt(p))
        setPressed(linkIndexAt(p));
}

void AttributedLabel::touchesEnded(Point p)
{
    if (m_passedOn) {
        m_passedOn = false;
        UIView::touchesEnded(p);
        return;
    }
    std::optional<size_t> pressed = m_pressed;
    // Lifted before the checks and the delegate's call, so no outcome leaves the link drawn
    // pressed.
    setPressed(std::nullopt);
    if (!pressed || linkIndexAt(p) != pressed || !m_container)
        return;
    // The container stays alive through the delegate's call, which may
    // replace it.
    auto keep = m_container;
    if (m_delegate)
        m_delegate->attributedLabelTappedLink(*this, keep->attributedText().runs()[*pressed]);
}

void AttributedLabel::touchesCancelled()
{
    setPressed(std::nullopt);
    if (m_passedOn) {
        m_passedOn = false;
        UIView::touchesCancelled();
    }
}

void AttributedLabel::describe(std::string& out) const
{
    if (m_container)
        out += " text=\"" + m_container->attributedText().string() + "\"";
}

} // namespace ui
