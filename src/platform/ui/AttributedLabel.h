// A view that shows a laid-out text container: its attachment views become
// its subviews, its pictures are drawn in place, and a tap on a link's glyphs
// goes to the delegate with the link run (the link pressed meanwhile in the
// pressed-link colour). A touch beside any link goes on to the superview.
// Its text's pixels are kept while what it shows stands, wherever it moves.
// Main thread only.
#pragma once

#include "platform/ui/KeptText.h"
#include "platform/ui/TextContainer.h"
#include "platform/ui/UIView.h"

namespace ui {

class AttributedLabel;

// Told of taps on links; the owner clears it before it goes away.
class AttributedLabelDelegate {
public:
    virtual ~AttributedLabelDelegate() = default;
    virtual void attributedLabelTappedLink(AttributedLabel&, const NSAttributedString::Run&) {}
};

class AttributedLabel : public UIView {
public:
    using UIView::UIView;
    std::string className() const override { return "AttributedLabel"; }

    const std::shared_ptr<TextContainer>& textContainer() const { return m_container; }
    // The container should be laid out (layoutForWidth) already.
    void setTextContainer(std::shared_ptr<TextContainer> container);
    AttributedLabelDelegate* delegate() const { return m_delegate; }
    void setDelegate(AttributedLabelDelegate* delegate) { m_delegate = delegate; }
    // The colour of a link while a finger is on it; none: its own colour.
    std::optional<Color> highlightedLinkColor() const { return m_pressedColor; }
    void setHighlightedLinkColor(std::optional<Color> color) { setDrawn(m_pressedColor, color); }
    // The link run under the finger now, when any.
    std::optional<size_t> pressedLink() const { return m_pressed; }

    // The link run at a point of the bounds, when it is on a link's glyphs.
    const NSAttributedString::Run* linkAtPoint(Point p) const;

    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    ContentLayer contentLayer() const override { return ContentLayer::More; }
    void drawRect(cairo_t* cr, Rect rect) override;
    void touchesBegan(Point p) override;
    void touchesMoved(Point p) override;
    void touchesEnded(Point p) override;
    void touchesCancelled() override;
    void describe(std::string& out) const override;

private:
    std::optional<size_t> linkIndexAt(Point p) const;
    void setPressed(std::optional<size_t> run);

    // What the drawn text shows, as it was at a draw: the same again puts
    // back the pixels kept.
    struct Look {
        uint64_t text = 0;  // the container's revision
        int displayRequests = 0;
        Size size;
        std::optional<size_t> pressed;
        std::optional<Color> pressedColor;
        bool operator==(const Look& o) const;
    };

    std::shared_ptr<TextContainer> m_container;
    KeptText m_kept;
    Look m_look;
    std::vector<std::shared_ptr<UIView>> m_attached;
    AttributedLabelDelegate* m_delegate = nullptr;
    std::optional<Color> m_pressedColor;
    std::optional<size_t> m_pressed;
    bool m_passedOn = false;
};

} // namespace ui
