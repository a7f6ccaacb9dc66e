#include "platform/ui/UIWebView.h"

#include "platform/HttpClient.h"
#include "platform/ImageCache.h"
#include "platform/MainLoop.h"
#include "platform/OperationQueue.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/WebImage.h"
#include "platform/ui/WebPage.h"

#include <cmath>
#include <mutex>

namespace ui {

namespace {

bool isWebAddress(const std::string& url)
{
    auto starts = [&](std::string_view scheme) {
        return url.size() > scheme.size() &&
               std::equal(scheme.begin(), scheme.end(), url.begin(),
                          [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
    };
    return starts("http://") || starts("https://");
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    std::string out = text.substr(first, text.find_last_not_of(" \t\r\n;") + 1 - first);
    return out;
}

// A finger that moved further than this was scrolling, not tapping.
constexpr double kTapSlop = 10;

// Builds and lays pages out, one at a time for every web view. A run may
// still be going when the program ends, and it uses statics (the font cache
// among them) that are destroyed at exit, some of them made by a run, after
// the queue. The exit destroys the ending thread's thread-locals before any
// static, so the thread that queues the runs (the main thread, which ends the
// program) holds one that drops the runs not started and waits for the one
// going: no run is left when the statics go, whatever a page reached. The
// queue's own end does the same for an exit from another thread.
platform::OperationQueue& layoutQueue()
{
    static platform::OperationQueue queue{"web page layout", platform::OperationQueue::kSerial};
    struct OverBeforeTheStatics {
        ~OverBeforeTheStatics()
        {
            queue.cancelAllOperations();
            queue.waitUntilAllOperationsAreFinished();
        }
    };
    thread_local OverBeforeTheStatics over;
    (void)over;
    return queue;
}

std::mutex laidOutHookLock;
std::function<void()> laidOutHook;

} // namespace

// A page and what the main thread and the layout worker hand each other
// about it.
struct UIWebView::Document {
    Document(std::string html, std::string location, std::string baseURL)
        : html(std::move(html)), location(std::move(location)), baseURL(std::move(baseURL))
    {
    }

    // Held by whichever thread uses the page: the worker while it builds it,
    // hands it its pictures and lays it out; the main thread, which never
    // waits for it, while it draws the page or finds a link in it.
    std::mutex pageLock;
    std::unique_ptr<WebPage> page;
    std::string html; // until the page is built
    std::vector<std::string> requested; // pictures the page asked for
    std::string title; // written once, before the page's first answer is posted

    const std::string location;
    const std::string baseURL;

    // What the main thread leaves for the next run.
    std::mutex stateLock;
    double width = -1;
    Arrived arrived;
    bool queued = false;

    // Main thread only: runs whose answer has not come back, and the height
    // of the last answer.
    int running = 0;
    double height = 0;
};

// The page drawn at its full height inside the scroll view; it turns taps
// into followed links.
class UIWebView::DocumentView : public UIView {
public:
    explicit DocumentView(UIWebView& owner) : m_owner(owner) {}
    std::string className() const override { return "UIWebDocumentView"; }

    ContentLayer contentLayer() const override { return ContentLayer::More; }
    void drawRect(cairo_t* cr, Rect rect) override
    {
        // While the worker lays the page out again it is drawn once the
        // worker is done, never waited for here.
        const auto& document = m_owner.m_shown;
        if (!document)
            return;
        std::unique_lock lock(document->pageLock, std::try_to_lock);
        if (lock && document->page)
            document->page->draw(cr, Point{0, 0}, rect);
    }
    void touchesBegan(Point p) override { m_down = p; }
    void touchesEnded(Point p) override
    {
        if (std::hypot(p.x - m_down.x, p.y - m_down.y) <= kTapSlop)
            m_owner.followLinkAt(p);
    }
    void touchesMoved(Point) override {}
    void touchesCancelled() override {}

private:
    UIWebView& m_owner;
    Point m_down;
};

UIWebView::UIWebView() : UIWebView(Rect()) {}

UIWebView::UIWebView(Rect frame)
    : UIView(frame)
    , m_scrollView(make<UIScrollView>(Rect(0, 0, frame.width(), frame.height())))
    , m_documentView(std::make_shared<DocumentView>(*this))
{
    m_scrollView->addSubview(m_documentView);
    addSubview(m_scrollView);
    m_loadingIndicator = make<UIActivityIndicatorView>();
    // Pages are mostly light: a dark spinner shows on them.
    m_loadingIndicator->setColor(grayColor());
    m_loadingIndicator->setCenter(Point{frame.width() / 2, frame.height() / 2});
    addSubview(m_loadingIndicator);
}

UIWebView::~UIWebView() = default;

bool UIWebView::askDelegate(const std::string& url, UIWebViewNavigationType type)
{
    return !m_delegate || m_delegate->webViewShouldStartLoadWithRequest(*this, url, type);
}

void UIWebView::loadRequest(const std::string& url)
{
    UIKIT_ASSERT_MAIN();
    if (!askDelegate(url, UIWebViewNavigationType::Other))
        return;
    start(url);
}

uint64_t UIWebView::beginLoad()
{
    stopLoading();
    m_loading = true;
    m_loadingIndicator->startAnimating();
    if (m_delegate)
        m_delegate->webViewDidStartLoad(*this);
    return m_generation;
}

void UIWebView::start(const std::string& url)
{
    const uint64_t generation = beginLoad();
    auto fail = [this, generation](const std::string& error) {
        if (!stillLoading(generation))
            return;
        m_loading = false;
        m_loadingIndicator->stopAnimating();
        if (m_delegate)
            m_delegate->webViewDidFailLoadWithError(*this, error);
    };
    if (!isWebAddress(url)) {
        platform::MainLoop::main().post(m_scope.bind([fail, url] { fail("unsupported URL: " + url); }));
        return;
    }
    platform::HttpClient::shared().send(
        platform::HttpRequest::get(url), m_scope.bind([this, generation, fail](platform::HttpResponse& response) {
            if (!stillLoading(generation))
                return;
            if (response.error)
                return fail(response.error.message.empty() ? "the page could not be loaded" : response.error.message);
            // A page of any status is shown, as a browser shows a server's error page.
            const std::string location = response.url;
            show(std::string(response.text()), location, location);
        }));
}

void UIWebView::loadHTMLString(const std::string& html, const std::string& baseURL)
{
    UIKIT_ASSERT_MAIN();
    const uint64_t generation = beginLoad();
    platform::MainLoop::main().post(m_scope.bind([this, generation, html, baseURL] {
        if (stillLoading(generation))
            show(html, baseURL.empty() ? "about:blank" : baseURL, baseURL);
    }));
}

void UIWebView::stopLoading()
{
    // Replies and pictures of the loads before are dropped by generation.
    ++m_generation;
    m_loading = false;
    m_loadingIndicator->stopAnimating();
    m_imagesLoading = 0;
    m_queuedImages.clear();
    m_next = nullptr;
}

void UIWebView::show(const std::string& html, const std::string& location, const std::string& baseURL)
{
    auto document = std::make_shared<Document>(html, location, baseURL);
    if (html.empty()) {
        // The blank page screens clear the view with costs nothing to lay
        // out: shown at once, so that no later load can leave the old page
        // up while it waits.
        document->width = bounds().width();
        ++document->running;
        auto [height, requested] = layOut(*document, document->width, {});
        m_next = document;
        laidOut(document, height, std::move(requested));
        return;
    }
    // The page shown stays until this one is laid out.
    m_next = std::move(document);
    scheduleLayout(m_next, true);
}

std::pair<double, std::vector<std::string>> UIWebView::layOut(Document& document, double width, Arrived arrived)
{
    std::lock_guard lock(document.pageLock);
    if (!document.page) {
        Document* asker = &document;
        document.page = std::make_unique<WebPage>(document.html, document.baseURL,
                                                  [asker](const std::string& url) { asker->requested.push_back(url); });
        std::string().swap(document.html);
        document.title = document.page->title();
    }
    for (auto& [url, image] : arrived)
        document.page->setImage(url, std::move(image));
    double height = std::ceil(document.page->layout(width));
    // Pictures the cache holds already go in before the page is answered: a
    // layout for them after the page is shown would hold the page while its
    // first frame is drawn, and that frame would be blank.
    std::vector<std::string> requested;
    bool placed = false;
    for (const auto& url : document.requested) {
        auto cached = isWebAddress(url) ? platform::ImageCache::shared().pictureForKey(url) : nullptr;
        if (!cached) {
            requested.push_back(url);
            continue;
        }
        document.page->setImage(url, std::move(cached));
        placed = true;
    }
    document.requested.clear();
    if (placed) {
        height = std::ceil(document.page->layout(width));
        requested.insert(requested.end(), document.requested.begin(), document.requested.end());
        document.requested.clear();
    }
    if (!platform::isMainThread()) {
        std::function<void()> hook;
        {
            std::lock_guard hookLock(laidOutHookLock);
            hook = laidOutHook;
        }
        if (hook)
            hook();
    }
    return {height, std::move(requested)};
}

void UIWebView::setLaidOutHookForTesting(std::function<void()> hook)
{
    std::lock_guard lock(laidOutHookLock);
    laidOutHook = std::move(hook);
}

void UIWebView::scheduleLayout(const std::shared_ptr<Document>& document, bool always)
{
    {
        std::lock_guard lock(document->stateLock);
        const double width = bounds().width();
        if (!always && width == document->width)
            return;
        document->width = width;
        if (document->queued)
            return;
        document->queued = true;
    }
    ++document->running;
    // Bound here: the worker may not touch the view, which may go meanwhile.
    auto laid = m_scope.bind([this, document](double height, std::vector<std::string> requested) {
        laidOut(document, height, std::move(requested));
    });
    layoutQueue().addOperation([laid = std::move(laid), document] {
        double width = 0;
        Arrived arrived;
        {
            std::lock_guard lock(document->stateLock);
            document->queued = false;
            width = document->width;
            arrived.swap(document->arrived);
        }
        auto [height, requested] = layOut(*document, width, std::move(arrived));
        // What it carries is the view's bound call: that keeps the view's rule.
        platform::MainLoop::main().post(
            platform::sessionFree([laid, height = height, requested = std::move(requested)]() mutable {
                laid(height, std::move(requested));
            }));
    });
}

void UIWebView::laidOut(const std::shared_ptr<Document>& document, double height, std::vector<std::string> imageURLs)
{
    --document->running;
    if (document == m_next) {
        m_next = nullptr;
        m_shown = document;
        m_loadingIndicator->stopAnimating();
        m_scrollView->setContentOffset(Point{0, 0});
    } else if (document != m_shown) {
        return;
    }
    document->height = height;
    placeDocument();
    m_documentView->setNeedsDisplay();
    m_queuedImages.insert(m_queuedImages.end(), imageURLs.begin(), imageURLs.end());
    startQueuedImages();
    finishIfDone();
}

void UIWebView::placeDocument()
{
    const double width = bounds().width();
    const double height = m_shown ? m_shown->height : 0;
    m_documentView->setFrame(Rect(0, 0, width, std::max(height, bounds().height())));
    m_scrollView->setContentSize(Size{width, height});
}

void UIWebView::startQueuedImages()
{
    while (!m_queuedImages.empty()) {
        auto urls = std::move(m_queuedImages);
        m_queuedImages.clear();
        for (const auto& url : urls) {
            // Pictures come only over the web, never from local files: the
            // page keeps such a picture as not come.
            if (!isWebAddress(url))
                continue;
            ++m_imagesLoading;
            WebImage::downloadImage(url, m_scope.bind([this, generation = m_generation, url](UIImagePtr image) {
                if (stillLoading(generation))
                    imageArrived(url, std::move(image));
            }));
        }
    }
}

void UIWebView::imageArrived(const std::string& url, UIImagePtr image)
{
    if (!m_shown)
        return;
    {
        std::lock_guard lock(m_shown->stateLock);
        m_shown->arrived.emplace_back(url, std::move(image));
    }
    --m_imagesLoading;
    scheduleLayout(m_shown, true);
}

void UIWebView::finishIfDone()
{
    if (!m_loading || m_imagesLoading > 0 || m_next || (m_shown && m_shown->running > 0))
        return;
    m_loading = false;
    if (m_delegate)
        m_delegate->webViewDidFinishLoad(*this);
}

void UIWebView::relayout()
{
    if (m_shown)
        scheduleLayout(m_shown, false);
    if (m_next)
        scheduleLayout(m_next, false);
}

void UIWebView::layoutSubviews()
{
    m_scrollView->setFrame(bounds());
    m_loadingIndicator->setCenter(Point{bounds().midX(), bounds().midY()});
    placeDocument();
    relayout();
}

void UIWebView::followLinkAt(Point documentPoint)
{
    if (!m_shown)
        return;
    std::string url;
    {
        // A tap while the worker lays the page out again finds no link.
        std::unique_lock lock(m_shown->pageLock, std::try_to_lock);
        if (!lock || !m_shown->page)
            return;
        url = m_shown->page->linkAt(documentPoint);
    }
    if (url.empty())
        return;
    if (!askDelegate(url, UIWebViewNavigationType::LinkClicked))
        return;
    // file:, javascript:, data: and the app's own schemes are never followed.
    if (isWebAddress(url))
        start(url);
}

const std::string& UIWebView::title() const
{
    static const std::string none;
    return m_shown ? m_shown->title : none;
}

const std::string& UIWebView::location() const
{
    static const std::string blank = "about:blank";
    return m_shown ? m_shown->location : blank;
}

std::string UIWebView::stringByEvaluatingJavaScriptFromString(const std::string& script) const
{
    const std::string expression = trimmed(script);
    if (expression == "document.title")
        return title();
    if (expression == "document.location.href" || expression == "location.href" ||
        expression == "window.location.href")
        return location();
    return {};
}

void UIWebView::describe(std::string& out) const
{
    out += " location=" + location();
    if (!title().empty())
        out += " title=\"" + title() + "\"";
}

} // namespace ui
