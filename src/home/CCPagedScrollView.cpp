/*
 * Lays out one picture view per stored item in a paging scroll view and keeps the page control and
 * the automatic step in line with it. The content offset is the one record of the position: the
 * current page, the tapped item and the next target are each worked out from it. The step is a
 * single keyed call on the main loop, which a drag cancels at its start and schedules again at its
 * end.
 */
#include "home/CCPagedScrollView.h"

#include "platform/MainLoop.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/WebImage.h"

#include <chrono>
#include <cmath>

namespace {

constexpr double kPageControlHeight = 20;
constexpr const char* kStepKey = "switchViewItems";

} // namespace

CCPagedScrollView::CCPagedScrollView(ui::Rect frame) : UIView(frame)
{
    buildCCPagedScrollView();
}

CCPagedScrollView::CCPagedScrollView(ui::Rect frame, double animationDuration, bool isAuto)
    : CCPagedScrollView(frame)
{
    _animationDuration = animationDuration;
    _isAutoPlay = isAuto;
}

CCPagedScrollView::~CCPagedScrollView()
{
    stopAuto();
    // The scroll view is held by shared pointer and could outlive this view, so its pointer back
    // here is cleared.
    _scrollView->setDelegate(nullptr);
}

void CCPagedScrollView::buildCCPagedScrollView()
{
    _scrollView = ui::make<ui::UIScrollView>(bounds());
    _scrollView->setShowsHorizontalScrollIndicator(false);
    _scrollView->setPagingEnabled(true);
    _scrollView->setDelegate(this);

    _pageControl = ui::make<ui::UIPageControl>(ui::Rect(0, _scrollView->frame().height() - kPageControlHeight,
                                                        bounds().width(), kPageControlHeight));
    // The control lies over the lowest 20 points of the pictures and takes no touches itself.
    _pageControl->setUserInteractionEnabled(false);
    _pageControl->setCurrentPageIndicatorTintColor(ui::Color{0, 0, 0, 0.8});
    _pageControl->setPageIndicatorTintColor(ui::Color{1, 1, 1, 0.7});

    addSubview(_scrollView);
    addSubview(_pageControl);
    // The recogniser lives on the scroll view, which this view owns.
    _scrollView->addGestureRecognizer(
        std::make_shared<ui::UITapGestureRecognizer>([this](ui::UIGestureRecognizer&) { tapped(); }));
}

void CCPagedScrollView::setItems(const std::vector<CCPagedScrollViewItem>& items)
{
    _items.clear();
    // Items A, B, C are stored as C, A, B, C, A, so the first real item sits at index 1. A single
    // item gets no copies and neither wraps nor steps.
    if (items.size() >= 2) {
        _items.push_back(items.back());
        _items.insert(_items.end(), items.begin(), items.end());
        _items.push_back(items.front());
    } else {
        _items = items;
    }
    rebuildPictures();
}

void CCPagedScrollView::rebuildPictures()
{
    setBackgroundColor(ui::clearColor());
    for (const auto& picture : m_pictures)
        picture->removeFromSuperview();
    m_pictures.clear();

    const double sw = _scrollView->frame().width(), sh = _scrollView->frame().height();
    const size_t m = _items.size();
    // The two copies are not counted: 5 stored items give 3 pages, 1 gives 1 and none gives 0.
    _pageControl->setNumberOfPages(int(m > 1 ? m - 2 : m));
    _pageControl->setCurrentPage(0);
    _scrollView->setContentSize(ui::Size{sw * double(m), sh});
    _scrollView->setBackgroundColor(ui::clearColor());

    for (size_t s = 0; s < m; ++s) {
        const auto& item = _items[s];
        auto picture = ui::make<ui::UIImageView>(ui::Rect(double(s) * sw, 0, sw, sh));
        picture->setBackgroundColor(ui::rgb(230, 230, 230));
        picture->setClipsToBounds(true);
        if (item.itemImage) {
            picture->setImage(item.itemImage);
        } else if (!item.itemImageUrl.empty()) {
            picture->setBackgroundColor(ui::rgb(238, 238, 238));
            picture->setContentMode(ui::ContentMode::Center);
            // Held weakly, so a picture removed by a later rebuild is not kept alive by its
            // pending load.
            std::weak_ptr<ui::UIImageView> weakPicture = picture;
            WebImage::setImageWithURL(picture, item.itemImageUrl, ui::UIImage::imageNamed("project_icon_adverbg"),
                                      [weakPicture](ui::UIImagePtr) {
                                          if (auto shown = weakPicture.lock())
                                              shown->setContentMode(ui::ContentMode::ScaleToFill);
                                      });
        }
        _scrollView->addSubview(picture);
        m_pictures.push_back(picture);
    }
    if (m >= 2) {
        // Skips the copy of the last item at offset 0.
        _scrollView->setContentOffset(ui::Point{bounds().width(), 0}, false);
        restartAuto();
    }
}

void CCPagedScrollView::stopAuto()
{
    platform::MainLoop::main().cancelPrevious(this, kStepKey);
}

void CCPagedScrollView::restartAuto()
{
    // Cancelling first keeps at most one step pending, and leaves none when the check below
    // returns.
    stopAuto();
    if (_items.size() < 2 || !_isAutoPlay)
        return;
    // The interval is in seconds: 2.5 becomes 2500 milliseconds.
    platform::MainLoop::main().postDelayed(std::chrono::milliseconds(std::llround(_animationDuration * 1000)),
                                           m_scope.bind([this] { switchViewItems(); }), this, kStepKey);
}

void CCPagedScrollView::didMoveToWindow()
{
    // Out of the window (replaced by a new carousel, or its screen gone) it
    // stops; back in one it steps again.
    if (window())
        restartAuto();
    else
        stopAuto();
}

double CCPagedScrollView::nextPageOffset() const
{
    const double width = bounds().width();
    // Adds one page and cuts down to a page boundary. With width 320, offset 320 gives 640, and so
    // does 500 (820 / 320 = 2.56, cut to 2). A strip pulled back to 200 returns to 320.
    return width * std::trunc((_scrollView->contentOffset().x + _scrollView->frame().width()) / width);
}

void CCPagedScrollView::switchViewItems()
{
    stopAuto();
    _scrollView->setContentOffset(ui::Point{nextPageOffset(), 0}, true);
    // Each step schedules its successor, which is what keeps the carousel moving.
    restartAuto();
}

void CCPagedScrollView::scrollViewDidScroll(ui::UIScrollView& scrollView)
{
    const double width = bounds().width();
    const size_t m = _items.size();
    if (m > 2) {
        const auto x = float(scrollView.contentOffset().x);
        // With 5 stored items and width 320, reaching 1280 (the copy of the first) jumps to 320,
        // and reaching 0 (the copy of the last) jumps to 960. The jump is not animated and lands
        // on the same picture, so it does not show.
        if (x >= width * double(m - 1))
            scrollView.setContentOffset(ui::Point{width, 0}, false);
        else if (x <= 0)
            scrollView.setContentOffset(ui::Point{width * double(m - 2), 0}, false);
    }
    // Adding half a width picks the page that covers most of the view.
    const auto i = int64_t(std::trunc((scrollView.contentOffset().x + width / 2) / width));
    const int pages = _pageControl->numberOfPages();
    int64_t page = i;
    // Stored index to page, with 3 pages: 1 to 3 become 0 to 2, the leading copy at 0 becomes 2
    // and the trailing copy at 4 becomes 0.
    if (m >= 2)
        page = i > pages ? 0 : i == 0 ? pages - 1 : i - 1;
    _pageControl->setCurrentPage(int(page));
}

void CCPagedScrollView::scrollViewWillBeginDragging(ui::UIScrollView&)
{
    stopAuto();
}

void CCPagedScrollView::scrollViewDidEndDragging(ui::UIScrollView& scrollView, bool decelerate)
{
    restartAuto();
    // A strip let go without momentum is moved to a boundary here; a decelerating one is left to
    // the scroll view's paging.
    if (!decelerate)
        scrollView.setContentOffset(ui::Point{nextPageOffset(), 0}, true);
}

void CCPagedScrollView::tapped()
{
    const double sw = _scrollView->frame().width();
    if (sw <= 0)
        return;
    // The index counts the copies too, and a copy carries its original's tag, so the action gets
    // the right item either way.
    const auto s = int64_t(std::trunc(_scrollView->contentOffset().x / sw));
    if (s >= 0 && size_t(s) < _items.size() && m_tapAction)
        m_tapAction(_items[size_t(s)]);
}
