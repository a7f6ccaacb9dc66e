// The banner carousel at the top of the home screen's hot list: a paged
// strip of pictures that wraps round at both ends (a copy of the last item
// before the first and of the first after the last), steps forward by itself
// every interval, shows a page control and reports taps with the tapped item.
// The automatic step holds the carousel weakly and stops when the carousel
// leaves its window or goes, so a replaced carousel stops stepping. Main
// thread only.
#pragma once

#include "home/CCPagedScrollViewItem.h"
#include "platform/CallbackScope.h"
#include "platform/ui/UIPageControl.h"
#include "platform/ui/UIScrollView.h"

#include <functional>
#include <memory>
#include <vector>

class CCPagedScrollView : public ui::UIView, private ui::UIScrollViewDelegate {
public:
    using TapAction = std::function<void(const CCPagedScrollViewItem&)>;

    // Interval 0 and no automatic stepping until set.
    explicit CCPagedScrollView(ui::Rect frame);
    CCPagedScrollView(ui::Rect frame, double animationDuration, bool isAuto);
    ~CCPagedScrollView() override;
    std::string className() const override { return "CCPagedScrollView"; }

    // Stores the items (with the two copies when there are two or more) and
    // rebuilds the pictures; opens on the first item.
    void setItems(const std::vector<CCPagedScrollViewItem>& items);
    const std::vector<CCPagedScrollViewItem>& items() const { return _items; }
    const TapAction& TapActionBlock() const { return m_tapAction; }
    void setTapActionBlock(TapAction action) { m_tapAction = std::move(action); }

    // Cancels the pending step.
    void stopAuto();
    // Schedules the next step after the interval, with two or more stored
    // items and automatic stepping on.
    void restartAuto();

    ui::UIScrollView& scrollView() { return *_scrollView; }
    ui::UIPageControl& pageControl() { return *_pageControl; }

    void didMoveToWindow() override;

private:
    void buildCCPagedScrollView();
    void rebuildPictures();
    void switchViewItems();
    void tapped();
    // One page forward from the offset, as the step and a drag's end move.
    double nextPageOffset() const;

    void scrollViewDidScroll(ui::UIScrollView& scrollView) override;
    void scrollViewWillBeginDragging(ui::UIScrollView& scrollView) override;
    void scrollViewDidEndDragging(ui::UIScrollView& scrollView, bool decelerate) override;

    std::shared_ptr<ui::UIScrollView> _scrollView;
    std::shared_ptr<ui::UIPageControl> _pageControl;
    std::vector<CCPagedScrollViewItem> _items;
    std::vector<std::shared_ptr<ui::UIView>> m_pictures;
    double _animationDuration = 0;
    bool _isAutoPlay = false;
    TapAction m_tapAction;
    // Last, so it goes first: the auto-play step ends with the view, and
    // goes on through a log-out, as the home tab's banner does.
    platform::CallbackScope m_scope{platform::CallbackScope::outlivesSessions};
};
