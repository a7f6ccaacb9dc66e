#include "platform/ui/UIWebView.h"

#include "platform/HttpClient.h"
#include "platform/MainLoop.h"
#include "platform/ui/WebImage.h"
#include "platform/ui/WebPage.h"

#include <cmath>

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

} // namespace

// The page drawn at its full height inside the scroll view; it turns taps
// into followed links.
class UIWebView::DocumentView : public UIView {
public:
    explicit DocumentView(UIWebView& owner) : m_owner(owner) {}
    std::string className() const override { return "UIWebDocumentView"; }

    void drawRect(cairo_t* cr, Rect rect) override
    {
        if (m_owner.m_page)
            m_owner.m_page->draw(cr, Point{0, 0}, rect);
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
    if (m_delegate)
        m_delegate->webViewDidStartLoad(*this);
    return m_generation;
}

std::shared_ptr<UIWebView> UIWebView::stillLoading(const std::weak_ptr<UIView>& weak, uint64_t generation)
{
    auto view = std::static_pointer_cast<UIWebView>(weak.lock());
    return view && view->m_generation == generation ? view : nullptr;
}

void UIWebView::start(const std::string& url)
{
    const uint64_t generation = beginLoad();
    std::weak_ptr<UIView> weak = weak_from_this();
    auto fail = [weak, generation](const std::string& error) {
        auto view = stillLoading(weak, generation);
        if (!view)
            return;
        view->m_loading = false;
        if (view->m_delegate)
            view->m_delegate->webViewDidFailLoadWithError(*view, error);
    };
    if (!isWebAddress(url)) {
        platform::MainLoop::main().post([fail, url] { fail("unsupported URL: " + url); });
        return;
    }
    platform::HttpClient::shared().send(platform::HttpRequest::get(url), [weak, generation, fail](platform::HttpResponse& response) {
        auto view = stillLoading(weak, generation);
        if (!view)
            return;
        if (response.error)
            return fail(response.error.message.empty() ? "the page could not be loaded" : response.error.message);
        // A page of any status is shown, as a browser shows a server's error page.
        const std::string location = response.url;
        view->show(std::string(response.text()), location, location);
    });
}

void UIWebView::loadHTMLString(const std::string& html, const std::string& baseURL)
{
    UIKIT_ASSERT_MAIN();
    const uint64_t generation = beginLoad();
    std::weak_ptr<UIView> weak = weak_from_this();
    platform::MainLoop::main().post([weak, generation, html, baseURL] {
        if (auto view = stillLoading(weak, generation))
            view->show(html, baseURL.empty() ? "about:blank" : baseURL, baseURL);
    });
}

void UIWebView::stopLoading()
{
    // Replies and pictures of the loads before are dropped by generation.
    ++m_generation;
    m_loading = false;
    m_imagesLoading = 0;
    m_queuedImages.clear();
}

void UIWebView::show(const std::string& html, const std::string& location, const std::string& baseURL)
{
    m_page = std::make_unique<WebPage>(html, baseURL, [this](const std::string& url) { m_queuedImages.push_back(url); });
    m_title = m_page->title();
    m_location = location;
    m_scrollView->setContentOffset(Point{0, 0});
    relayout();
    startQueuedImages();
    finishIfDone();
}

void UIWebView::startQueuedImages()
{
    while (!m_queuedImages.empty()) {
        auto urls = std::move(m_queuedImages);
        m_queuedImages.clear();
        for (const auto& url : urls) {
            // Pictures come only over the web, never from local files.
            if (!isWebAddress(url)) {
                m_page->setImage(url, nullptr);
                continue;
            }
            ++m_imagesLoading;
            std::weak_ptr<UIView> weak = weak_from_this();
            const uint64_t generation = m_generation;
            WebImage::downloadImage(url, [weak, generation, url](UIImagePtr image) {
                if (auto view = stillLoading(weak, generation))
                    view->imageArrived(url, std::move(image));
            });
        }
    }
}

void UIWebView::imageArrived(const std::string& url, UIImagePtr image)
{
    if (!m_page)
        return;
    m_page->setImage(url, std::move(image));
    --m_imagesLoading;
    relayout();
    startQueuedImages();
    finishIfDone();
}

void UIWebView::finishIfDone()
{
    if (!m_loading || m_imagesLoading > 0)
        return;
    m_loading = false;
    if (m_delegate)
        m_delegate->webViewDidFinishLoad(*this);
}

void UIWebView::relayout()
{
    const double width = bounds().width();
    const double height = m_page ? std::ceil(m_page->layout(width)) : 0;
    m_documentView->setFrame(Rect(0, 0, width, std::max(height, bounds().height())));
    m_scrollView->setContentSize(Size{width, height});
    m_documentView->setNeedsDisplay();
}

void UIWebView::layoutSubviews()
{
    m_scrollView->setFrame(bounds());
    relayout();
}

void UIWebView::followLinkAt(Point documentPoint)
{
    if (!m_page)
        return;
    const std::string url = m_page->linkAt(documentPoint);
    if (url.empty())
        return;
    if (!askDelegate(url, UIWebViewNavigationType::LinkClicked))
        return;
    // file:, javascript:, data: and the app's own schemes are never followed.
    if (isWebAddress(url))
        start(url);
}

std::string UIWebView::stringByEvaluatingJavaScriptFromString(const std::string& script) const
{
    const std::string expression = trimmed(script);
    if (expression == "document.title")
        return m_title;
    if (expression == "document.location.href" || expression == "location.href" ||
        expression == "window.location.href")
        return m_location;
    return {};
}

void UIWebView::describe(std::string& out) const
{
    out += " location=" + m_location;
    if (!m_title.empty())
        out += " title=\"" + m_title + "\"";
}

} // namespace ui
