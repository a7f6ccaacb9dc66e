// A view that shows a web page: HTML loaded from an http or https address (a
// request) or given as a string, laid out and drawn by litehtml in a scroll
// view, its pictures fetched through the web-image loader. A tap on a link
// asks the delegate first (the app vetoes its own schemes there); only http
// and https links are then followed. No script ever runs: the two questions
// screens ask of a page by script, its title and its location, are answered
// from the document. Not a browser: no forms, cookies of its own, history or
// outside style sheets. Main thread only; the page itself is fetched by the
// HTTP client's worker, and built and laid out on a worker of the web views'
// own, so that a page however costly to lay out never holds the window: the
// page shown before stays until the new one is laid out, and a drawing that
// falls while the worker holds the page is drawn again once it is done.
// From a load's start until its page is first shown (or the load fails or
// stops), a spinner in the view's middle says that a page is coming.
#pragma once

#include "platform/CallbackScope.h"

#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIView.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ui {

class UIActivityIndicatorView;
class UIWebView;
class WebPage;

enum class UIWebViewNavigationType { LinkClicked, Other };

// Unretained delegate; every method is optional.
class UIWebViewDelegate {
public:
    virtual ~UIWebViewDelegate() = default;
    // Before any load, the view's own and a tapped link's; false: not loaded.
    virtual bool webViewShouldStartLoadWithRequest(UIWebView&, const std::string& /*url*/, UIWebViewNavigationType)
    {
        return true;
    }
    virtual void webViewDidStartLoad(UIWebView&) {}
    // The page and its pictures are in (a picture may have failed).
    virtual void webViewDidFinishLoad(UIWebView&) {}
    // No page came: an address that is not http or https, or a transfer
    // that failed. The page shown before stays.
    virtual void webViewDidFailLoadWithError(UIWebView&, const std::string& /*error*/) {}
};

class UIWebView : public UIView {
public:
    UIWebView();
    explicit UIWebView(Rect frame);
    ~UIWebView() override;
    std::string className() const override { return "UIWebView"; }

    void setDelegate(UIWebViewDelegate* delegate) { m_delegate = delegate; }
    UIWebViewDelegate* delegate() const { return m_delegate; }

    // Loads the page at url; a load still running is dropped.
    void loadRequest(const std::string& url);
    // Shows html, its relative addresses resolved against baseURL (none:
    // the location is "about:blank"). The delegate hears of it on the main
    // loop's next turn, as of a fetched page.
    void loadHTMLString(const std::string& html, const std::string& baseURL = {});
    void stopLoading();
    bool isLoading() const { return m_loading; }

    // From the document shown: its title element's text, and its address
    // ("about:blank" before any page).
    const std::string& title() const;
    const std::string& location() const;
    // "document.title" and "document.location.href" (also "location.href",
    // "window.location.href") as the title and location; any other script
    // answers "" and does nothing.
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script) const;

    UIScrollView& scrollView() { return *m_scrollView; }

    // A tap at a point of the document (its own coordinates) follows the
    // link there, as a finger's tap does.
    void followLinkAt(Point documentPoint);

    void layoutSubviews() override;
    void describe(std::string& out) const override;

    // Called on the layout worker each time it has laid a page out, the page
    // still held by it, so that a test can hold the worker there as a page
    // costly to lay out does. Any thread; an empty hook removes it.
    static void setLaidOutHookForTesting(std::function<void()> hook);

private:
    class DocumentView;
    struct Document;

    // Drops the load before and tells the delegate; answers the new load's
    // generation, which replies carry back.
    uint64_t beginLoad();
    // Whether the view is still on that load.
    bool stillLoading(uint64_t generation) const { return m_generation == generation; }
    void start(const std::string& url);
    void show(const std::string& html, const std::string& location, const std::string& baseURL);
    void startQueuedImages();
    void imageArrived(const std::string& url, std::shared_ptr<const class UIImage> image);
    // Lays the documents out again where the view's width changed.
    void relayout();
    // Has the worker lay the document out for the view's width (building it
    // first when new), handing it the pictures that have come; always: even
    // when the width is the one it was laid out for. Runs that have not
    // started yet are one.
    void scheduleLayout(const std::shared_ptr<Document>& document, bool always);
    using Arrived = std::vector<std::pair<std::string, std::shared_ptr<const class UIImage>>>;
    // Builds the page when new, hands it the pictures and lays it out for
    // the width, with the page held: its height and the pictures it asked for.
    static std::pair<double, std::vector<std::string>> layOut(Document& document, double width, Arrived arrived);
    // The worker's answer, on the main thread: a new document is shown.
    void laidOut(const std::shared_ptr<Document>& document, double height, std::vector<std::string> imageURLs);
    // The document view's frame and the scroll view's content from the height
    // last laid out.
    void placeDocument();
    void finishIfDone();
    bool askDelegate(const std::string& url, UIWebViewNavigationType type);

    UIWebViewDelegate* m_delegate = nullptr;
    std::shared_ptr<UIScrollView> m_scrollView;
    std::shared_ptr<DocumentView> m_documentView;
    std::shared_ptr<UIActivityIndicatorView> m_loadingIndicator;
    // The document shown, and the one being built to replace it.
    std::shared_ptr<Document> m_shown;
    std::shared_ptr<Document> m_next;
    std::vector<std::string> m_queuedImages;
    int m_imagesLoading = 0;
    uint64_t m_generation = 0;
    bool m_loading = false;
    // The view's answers end with it; a page, not a user's data, so a
    // log-out drops none (the screen holding the view goes with its session).
    platform::CallbackScope m_scope{platform::CallbackScope::outlivesSessions};
};

} // namespace ui
