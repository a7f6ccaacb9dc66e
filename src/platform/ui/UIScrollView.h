// A view whose content is larger than itself: its pan recogniser moves the
// content offset (the bounds' origin) in the directions it can scroll; past
// an end it gives half the finger's travel (bounce) and springs back when
// lifted. A flick decelerates on the main loop's clock; with paging on, a
// drag ends on the nearest page in its direction. The delegate and any
// observers (such as a refresh control) hear scrolls, drags and their ends.
// Main thread only.
#pragma once

#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIView.h"

namespace ui {

class UIScrollView;

class UIScrollViewDelegate {
public:
    virtual ~UIScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(UIScrollView&) {}
    virtual void scrollViewWillBeginDragging(UIScrollView&) {}
    virtual void scrollViewDidEndDragging(UIScrollView&, bool /*decelerate*/) {}
    virtual void scrollViewDidEndDecelerating(UIScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(UIScrollView&) {}
};

class UIScrollView : public UIView {
public:
    // An animated offset change takes this long; so does a spring back or
    // the settling on a page after a flick.
    static constexpr double kAnimationDuration = 0.3;

    UIScrollView();
    explicit UIScrollView(Rect frame);
    ~UIScrollView() override;
    std::string className() const override { return "UIScrollView"; }

    Size contentSize() const { return m_contentSize; }
    void setContentSize(Size s) { m_contentSize = s; }
    Point contentOffset() const { return bounds().origin; }
    // Animated: the offset moves there over kAnimationDuration with a scroll
    // report on every frame, then scrollViewDidEndScrollingAnimation.
    void setContentOffset(Point offset, bool animated = false);
    EdgeInsets contentInset() const { return m_inset; }
    void setContentInset(EdgeInsets i) { m_inset = i; }
    bool isPagingEnabled() const { return m_paging; }
    void setPagingEnabled(bool p) { m_paging = p; }
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool e) { m_scrollEnabled = e; }
    bool bounces() const { return m_bounces; }
    void setBounces(bool b) { m_bounces = b; }
    // Bounce (and so take drags) along an axis even when the content fits.
    bool alwaysBounceVertical() const { return m_alwaysBounceVertical; }
    void setAlwaysBounceVertical(bool b) { m_alwaysBounceVertical = b; }
    bool alwaysBounceHorizontal() const { return m_alwaysBounceHorizontal; }
    void setAlwaysBounceHorizontal(bool b) { m_alwaysBounceHorizontal = b; }
    bool showsHorizontalScrollIndicator() const { return m_hIndicator; }
    void setShowsHorizontalScrollIndicator(bool s) { m_hIndicator = s; }
    bool showsVerticalScrollIndicator() const { return m_vIndicator; }
    void setShowsVerticalScrollIndicator(bool s) { m_vIndicator = s; }
    UIScrollViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(UIScrollViewDelegate* d) { m_delegate = d; }
    // Observers hear what the delegate hears, after it; they do not own the
    // view nor it them, and remove themselves before they go.
    void addScrollObserver(UIScrollViewDelegate* observer);
    void removeScrollObserver(UIScrollViewDelegate* observer);
    bool isDragging() const { return m_dragging; }
    bool isDecelerating() const { return m_motion != Motion::None && m_motion != Motion::Animation; }
    // Held by a finger or on its way somewhere by itself (an animated offset,
    // a fling, the settle after a drag): the content is not yet where it rests.
    bool isMoving() const { return m_dragging || m_motion != Motion::None; }
    UIPanGestureRecognizer& panGestureRecognizer() { return *m_pan; }

    // The scroll view keeps its touches: they are its drags.
    void touchesBegan(Point) override {}
    void touchesMoved(Point) override {}
    void touchesEnded(Point) override {}
    void touchesCancelled() override {}
    bool gestureRecognizerShouldBegin(const UIGestureRecognizer& r) const override;
    void describe(std::string& out) const override;

protected:
    virtual void didScroll() {}

private:
    enum class Motion { None, Animation, Settle, Decelerate };

    void setUp();
    void panned(UIPanGestureRecognizer& pan);
    void endDrag(Point velocity);
    Point clamp(Point p) const;
    Point rubberBand(Point p) const;
    bool scrollsHorizontally() const;
    bool scrollsVertically() const;
    Point pageFor(Point offset, Point velocity) const;
    void moveTo(Point offset);
    void startMotion(Motion kind, Point target, Point velocity = {});
    void stopMotion();
    void tick();
    template <class Call> void tell(Call call);

    Size m_contentSize;
    EdgeInsets m_inset;
    bool m_paging = false;
    bool m_scrollEnabled = true;
    bool m_bounces = true;
    bool m_alwaysBounceVertical = false;
    bool m_alwaysBounceHorizontal = false;
    bool m_hIndicator = true;
    bool m_vIndicator = true;
    UIScrollViewDelegate* m_delegate = nullptr;
    std::vector<UIScrollViewDelegate*> m_observers;
    std::shared_ptr<UIPanGestureRecognizer> m_pan;
    bool m_dragging = false;
    Point m_offsetStart;
    Motion m_motion = Motion::None;
    platform::MainLoop::Handle m_timer = 0;
    int64_t m_motionStart = 0;
    int64_t m_lastTick = 0;
    Point m_from, m_to, m_velocity;
};

} // namespace ui
