// A view whose content is larger than itself: dragging moves the content
// offset (the bounds' origin); with paging on, a drag ends on the nearest
// page in the drag's direction. The delegate hears scrolls and ends of
// dragging. Main thread only.
#pragma once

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
    UIScrollView() { setClipsToBounds(true); }
    explicit UIScrollView(Rect frame) : UIView(frame) { setClipsToBounds(true); }
    std::string className() const override { return "UIScrollView"; }

    Size contentSize() const { return m_contentSize; }
    void setContentSize(Size s) { m_contentSize = s; }
    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset, bool animated = false);
    EdgeInsets contentInset() const { return m_inset; }
    void setContentInset(EdgeInsets i) { m_inset = i; }
    bool isPagingEnabled() const { return m_paging; }
    void setPagingEnabled(bool p) { m_paging = p; }
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool e) { m_scrollEnabled = e; }
    bool bounces() const { return m_bounces; }
    void setBounces(bool b) { m_bounces = b; }
    bool showsHorizontalScrollIndicator() const { return m_hIndicator; }
    void setShowsHorizontalScrollIndicator(bool s) { m_hIndicator = s; }
    bool showsVerticalScrollIndicator() const { return m_vIndicator; }
    void setShowsVerticalScrollIndicator(bool s) { m_vIndicator = s; }
    UIScrollViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(UIScrollViewDelegate* d) { m_delegate = d; }
    bool isDragging() const { return m_dragging; }

    void touchesBegan(Point p) override;
    void touchesMoved(Point p) override;
    void touchesEnded(Point p) override;
    void touchesCancelled() override;
    void describe(std::string& out) const override;

protected:
    virtual void didScroll() {}

private:
    Point clamp(Point p) const;

    Size m_contentSize;
    EdgeInsets m_inset;
    bool m_paging = false;
    bool m_scrollEnabled = true;
    bool m_bounces = true;
    bool m_hIndicator = true;
    bool m_vIndicator = true;
    UIScrollViewDelegate* m_delegate = nullptr;
    bool m_dragging = false;
    Point m_touchStart;
    Point m_offsetStart;
};

} // namespace ui
