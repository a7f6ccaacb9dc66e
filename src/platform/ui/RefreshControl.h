// The pull-to-refresh and load-more control of a scroll view (a list):
// pulled down past its pull-down view's height and let go, the list holds
// that view open and reports a pull-down; scrolled to within the preload
// distance of its end, it reports a load-more (by itself a number of times
// the delegate gives, then through the footer's button). The owner tells it
// when each has ended. It watches the scroll view as an observer, so the
// scroll view's delegate stays the screen's. Main thread only.
#pragma once

#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIScrollView.h"

#include <limits>
#include <memory>
#include <string>

namespace ui {

enum class PullDownRefreshViewType { Default = 0, Custom = 1 };

// The owner's answers and the control's reports; the control does not own
// its delegate.
class RefreshControlDelegate {
public:
    virtual ~RefreshControlDelegate() = default;
    virtual void beginPullDownRefreshing() {}
    virtual void beginLoadMoreRefreshing() {}
    // Whether the list offers load-more now; the footer hides when not.
    virtual bool isLoadMoreRefreshed() { return true; }
    // A button in place of the footer's own (a zero-size one hides it).
    virtual std::shared_ptr<UIButton> customLoadMoreButton() { return nullptr; }
    virtual PullDownRefreshViewType pullDownRefreshViewType() { return PullDownRefreshViewType::Default; }
    // Asked once; its frame is where it sits above the content.
    virtual std::shared_ptr<UIView> customPullDownRefreshView() { return nullptr; }
    virtual void customPullDownRefreshViewWillStartRefreshing(UIView&) {}
    virtual void customPullDownRefreshViewDidEndRefreshing(UIView&) {}
    virtual std::string loadMoreRefreshedText() { return "加载更多"; }
    // How far before the end a load-more starts.
    virtual double preloadDistance() { return 0; }
    // How many load-mores start by themselves before the footer's button
    // must be tapped.
    virtual int autoLoadMoreRefreshedCount() { return std::numeric_limits<int>::max(); }
};

class RefreshControl : public UIScrollViewDelegate {
public:
    static constexpr double kDefaultPullDownHeight = 60;
    static constexpr double kFooterHeight = 44;

    RefreshControl(const std::shared_ptr<UIScrollView>& scrollView, RefreshControlDelegate* delegate);
    ~RefreshControl() override;
    RefreshControl(const RefreshControl&) = delete;
    RefreshControl& operator=(const RefreshControl&) = delete;

    RefreshControlDelegate* delegate() const { return m_delegate; }
    void setDelegate(RefreshControlDelegate* d) { m_delegate = d; }

    // Opens the pull-down view and reports a pull-down, as a pull would.
    void startPullDownRefreshing();
    void endPullDownRefreshing();
    void endLoadMoreRefreshing();
    // Automatic load-mores start again from zero.
    void resetLoadMoreRefreshedCount() { m_autoLoads = 0; }
    void setLoadMoreButtonHidden(bool hidden);
    bool isPullDownRefreshing() const { return m_pullDownRefreshing; }
    bool isLoadMoreRefreshing() const { return m_loadMoreRefreshing; }
    UIView* pullDownView() const { return m_header.get(); }
    UIView* footerView() const { return m_footer.get(); }

    void scrollViewDidScroll(UIScrollView&) override;
    void scrollViewDidEndDragging(UIScrollView&, bool) override;

private:
    void makeHeader();
    void makeFooter();
    void placeFooter();
    double threshold() const;
    bool footerShown();
    void beginLoadMore();

    std::weak_ptr<UIScrollView> m_scroll;
    RefreshControlDelegate* m_delegate = nullptr;
    std::shared_ptr<UIView> m_header;
    std::shared_ptr<UIActivityIndicatorView> m_headerSpinner;
    std::shared_ptr<UIView> m_footer;
    std::shared_ptr<UIButton> m_footerButton;
    std::shared_ptr<UIActivityIndicatorView> m_footerSpinner;
    bool m_pullDownRefreshing = false;
    bool m_loadMoreRefreshing = false;
    bool m_footerHidden = false;
    double m_insetTopAdded = 0;
    double m_insetBottomAdded = 0;
    int m_autoLoads = 0;
};

} // namespace ui
