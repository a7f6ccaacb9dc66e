/*
 * Watches a scroll view and turns its movements into two reports to the delegate. The end of a
 * drag may open the header through startPullDownRefreshing(), and scrolling near the end, or a tap
 * on the footer's button, goes through beginLoadMore(); each state lasts until the matching end
 * call. The scroll view's content inset is shared with other code, so the control remembers what
 * it added at the top and bottom and changes the inset by differences alone.
 */
#include "platform/ui/RefreshControl.h"

#include "platform/Font.h"

namespace ui {

RefreshControl::RefreshControl(const std::shared_ptr<UIScrollView>& scrollView, RefreshControlDelegate* delegate)
    : m_scroll(scrollView), m_delegate(delegate)
{
    // Without a scroll view no header or footer is made, and m_scroll never locks, so the later
    // calls return early.
    if (!scrollView)
        return;
    scrollView->addScrollObserver(this);
    makeHeader();
    makeFooter();
}

RefreshControl::~RefreshControl()
{
    if (m_footerButton)
        m_footerButton->removeTarget(this, ControlEventTouchUpInside); // a custom button may outlive the control
    if (auto scroll = m_scroll.lock()) {
        scroll->removeScrollObserver(this);
        if (m_header)
            m_header->removeFromSuperview();
        if (m_footer)
            m_footer->removeFromSuperview();
        // Takes back the control's own share; insets set by others stay.
        EdgeInsets inset = scroll->contentInset();
        inset.top -= m_insetTopAdded;
        inset.bottom -= m_insetBottomAdded;
        scroll->setContentInset(inset);
    }
}

void RefreshControl::makeHeader()
{
    auto scroll = m_scroll.lock();
    const double width = scroll->bounds().width();
    if (m_delegate && m_delegate->pullDownRefreshViewType() == PullDownRefreshViewType::Custom)
        m_header = m_delegate->customPullDownRefreshView();
    // Also reached when the delegate names the custom type but gives no view. m_headerSpinner is
    // made here alone, and later code knows a custom header by its absence.
    if (!m_header) {
        // The negative y puts the header just above the content, out of sight until the list is
        // pulled down.
        m_header = make<UIView>(Rect(0, -kDefaultPullDownHeight, width, kDefaultPullDownHeight));
        m_headerSpinner = make<UIActivityIndicatorView>(Rect(width / 2 - 10, kDefaultPullDownHeight / 2 - 10, 20, 20));
        m_headerSpinner->setColor(grayColor());
        m_header->addSubview(m_headerSpinner);
    }
    scroll->insertSubview(m_header, 0);
}

void RefreshControl::makeFooter()
{
    auto scroll = m_scroll.lock();
    const double width = scroll->bounds().width();
    m_footer = make<UIView>(Rect(0, 0, width, kFooterHeight));
    m_footerButton = m_delegate ? m_delegate->customLoadMoreButton() : nullptr;
    if (!m_footerButton) {
        m_footerButton = make<UIButton>(Rect(0, 0, width, kFooterHeight));
        m_footerButton->setTitle(m_delegate ? m_delegate->loadMoreRefreshedText() : "加载更多", ControlStateNormal);
        m_footerButton->setTitleColor(grayColor(), ControlStateNormal);
        m_footerButton->titleLabel().setFont(platform::Font::systemFont(14));
    }
    // Registered under this, the key by which the destructor removes it again.
    m_footerButton->addTarget(this, [this](UIControl&) { beginLoadMore(); }, ControlEventTouchUpInside);
    m_footer->addSubview(m_footerButton);
    m_footerSpinner = make<UIActivityIndicatorView>(Rect(width / 2 - 10, kFooterHeight / 2 - 10, 20, 20));
    m_footerSpinner->setColor(grayColor());
    m_footer->addSubview(m_footerSpinner);
    scroll->addSubview(m_footer);
    placeFooter();
}

double RefreshControl::threshold() const { return m_header ? m_header->frame().height() : kDefaultPullDownHeight; }

bool RefreshControl::footerShown() { return !m_footerHidden && (!m_delegate || m_delegate->isLoadMoreRefreshed()); }

void RefreshControl::placeFooter()
{
    auto scroll = m_scroll.lock();
    if (!scroll || !m_footer)
        return;
    const bool shown = footerShown();
    m_footer->setHidden(!shown);
    m_footer->setFrame(Rect(0, scroll->contentSize().height, scroll->bounds().width(), kFooterHeight));
    m_footerButton->setHidden(m_loadMoreRefreshing);
    // The footer lies below the content: the list scrolls far enough to show it.
    const double want = shown ? kFooterHeight : 0;
    // Runs at every scroll, so the inset is touched only on a change: showing the footer adds 44,
    // hiding it adds 0 - 44.
    if (want != m_insetBottomAdded) {
        EdgeInsets inset = scroll->contentInset();
        inset.bottom += want - m_insetBottomAdded;
        // Recorded before the inset is set, so a scroll callback raised by that call finds nothing
        // left to add.
        m_insetBottomAdded = want;
        scroll->setContentInset(inset);
    }
}

void RefreshControl::setLoadMoreButtonHidden(bool hidden)
{
    m_footerHidden = hidden;
    placeFooter();
}

void RefreshControl::startPullDownRefreshing()
{
    auto scroll = m_scroll.lock();
    if (!scroll || m_pullDownRefreshing)
        return;
    // Set before the inset and offset move, so scroll callbacks they raise cannot start a
    // load-more.
    m_pullDownRefreshing = true;
    // Kept for the end call, which must take off the same amount even if the header's height has
    // changed since.
    m_insetTopAdded = threshold();
    EdgeInsets inset = scroll->contentInset();
    inset.top += m_insetTopAdded;
    scroll->setContentInset(inset);
    // With an inset of 64 and a header of 60 the top becomes 124 and the offset -124, which shows
    // the whole header. During a drag the offset is left to the finger.
    if (!scroll->isDragging())
        scroll->setContentOffset(Point{scroll->contentOffset().x, -inset.top});
    if (m_headerSpinner)
        m_headerSpinner->startAnimating();
    if (m_delegate && m_header && !m_headerSpinner)
        m_delegate->customPullDownRefreshViewWillStartRefreshing(*m_header);
    // Told last, when the state is complete, so the delegate may call endPullDownRefreshing() from
    // inside this report.
    if (m_delegate)
        m_delegate->beginPullDownRefreshing();
}

void RefreshControl::endPullDownRefreshing()
{
    auto scroll = m_scroll.lock();
    if (!scroll || !m_pullDownRefreshing)
        return;
    m_pullDownRefreshing = false;
    EdgeInsets inset = scroll->contentInset();
    inset.top -= m_insetTopAdded;
    m_insetTopAdded = 0;
    scroll->setContentInset(inset);
    if (m_headerSpinner)
        m_headerSpinner->stopAnimating();
    if (m_delegate && m_header && !m_headerSpinner)
        m_delegate->customPullDownRefreshViewDidEndRefreshing(*m_header);
    // Closes the gap the header leaves: at offset -124 with the top back at 64, the list glides to
    // -64. A list scrolled further down stays where it is.
    if (!scroll->isDragging() && scroll->contentOffset().y < -inset.top)
        scroll->setContentOffset(Point{scroll->contentOffset().x, -inset.top}, true);
}

void RefreshControl::beginLoadMore()
{
    // Both the button and the automatic path come through here, so a tap during a load starts no
    // second one.
    if (m_loadMoreRefreshing || !footerShown())
        return;
    m_loadMoreRefreshing = true;
    m_footerSpinner->startAnimating();
    // Comes after the flag is set, since placeFooter() hides the button by it and leaves the
    // spinner in its place.
    placeFooter();
    if (m_delegate)
        m_delegate->beginLoadMoreRefreshing();
}

void RefreshControl::endLoadMoreRefreshing()
{
    if (!m_loadMoreRefreshing)
        return;
    m_loadMoreRefreshing = false;
    m_footerSpinner->stopAnimating();
    placeFooter();
}

void RefreshControl::scrollViewDidScroll(UIScrollView& scroll)
{
    placeFooter();
    // Only the user's scrolling reaches the end, not a reload of a short list.
    if (!(scroll.isDragging() || scroll.isDecelerating()) || m_loadMoreRefreshing || m_pullDownRefreshing)
        return;
    const double content = scroll.contentSize().height;
    if (content <= 0 || !footerShown())
        return;
    const double preload = m_delegate ? m_delegate->preloadDistance() : 0;
    const double visibleEnd = scroll.contentOffset().y + scroll.bounds().height();
    // With content 1000 high, a view of 500 and a preload distance of 200, loading starts from
    // offset 300.
    if (visibleEnd < content - preload)
        return;
    const int allowed = m_delegate ? m_delegate->autoLoadMoreRefreshedCount() : std::numeric_limits<int>::max();
    if (m_autoLoads >= allowed)
        return;
    // Counts automatic loads alone; taps on the footer's button use up none of the allowance.
    ++m_autoLoads;
    beginLoadMore();
}

void RefreshControl::scrollViewDidEndDragging(UIScrollView& scroll, bool)
{
    // How far the list is pulled beyond its resting place, which is at minus the top inset: inset
    // 64 and offset -130 give 66, enough for a header of 60.
    const double pulled = -(scroll.contentOffset().y + scroll.contentInset().top);
    if (!m_pullDownRefreshing && pulled >= threshold())
        startPullDownRefreshing();
}

} // namespace ui
