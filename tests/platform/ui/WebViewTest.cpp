// The web view against a loopback HTTP peer, as a user meets it: a page is
// fetched and drawn, links are tapped through the event driver, and the
// delegate sees and may refuse each load.
#include "FreshImageCache.h"
#include "KitFixture.h"
#include "peers/HttpPeer.h"
#include "platform/ImageCache.h"
#include "platform/ui/DesktopCanvas.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UIWebView.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/WebImage.h"
#include "platform/ui/WebPage.h"

#include "support/WholeRedraw.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>

namespace {

// Every row is 40 points high and starts with its text at the left edge and
// top, so a tap at (8, row * 40 + 8) lands on the row's first glyphs.
const char* kPage = R"HTML(<!DOCTYPE html>
<html><head><title>Velmora page</title>
<style>body { margin: 0; } div, p { margin: 0; height: 40px; }</style></head>
<body>
<p>Hello from the page</p>
<div><a href="/next.html">Next page</a></div>
<div><a href="showuserinfo://12345">Anchor card</a></div>
<div><a href="file:///etc/passwd">Local file</a></div>
<div><a href="javascript:document.title='hacked'">Script link</a></div>
<div><img src="/avatar.png" width="40" height="40"></div>
<script>document.title = 'hacked'; location.href = '/evil.html';</script>
</body></html>)HTML";

// A page as costly to build and lay out as the page's bounds let through: as
// many words as they allow, each measured apart, after a link at the top
// left.
std::string costlyPage()
{
    std::string html = "<html><head><title>Costly</title><style>body, p { margin: 0 }</style></head>"
                       "<body><p><a href=\"/next.html\">Next</a> ";
    for (int i = 0; i < 5000; ++i)
        html += "w" + std::to_string(i) + " ";
    return html + "</p></body></html>";
}

enum Row { Paragraph, NextLink, UserLink, FileLink, ScriptLink, Picture };
ui::Point rowPoint(Row row) { return ui::Point{8, static_cast<int>(row) * 40.0 + 8}; }

std::string redPng()
{
    platform::Image image(40, 40);
    image.fill(platform::Color{1, 0, 0, 1});
    auto bytes = image.encodePng();
    return {bytes.begin(), bytes.end()};
}

class Recorder : public ui::UIWebViewDelegate {
public:
    bool webViewShouldStartLoadWithRequest(ui::UIWebView&, const std::string& url, ui::UIWebViewNavigationType type) override
    {
        asked.push_back({url, type});
        // The app's own scheme opens a card instead of a page.
        return url.find("showuserinfo://") == std::string::npos;
    }
    void webViewDidStartLoad(ui::UIWebView&) override { ++started; }
    void webViewDidFinishLoad(ui::UIWebView&) override { ++finished; }
    void webViewDidFailLoadWithError(ui::UIWebView&, const std::string& error) override { errors.push_back(error); }

    std::vector<std::pair<std::string, ui::UIWebViewNavigationType>> asked;
    int started = 0;
    int finished = 0;
    std::vector<std::string> errors;
};

class WebViewTest : public kit_test::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        kit_test::emptyImageCache();
        peer.route("GET", "/page.html", peers::HttpPeerReply::text(kPage, "text/html; charset=utf-8"));
        peer.route("GET", "/next.html",
                   peers::HttpPeerReply::text("<html><head><title>Next</title></head><body>Second</body></html>",
                                              "text/html"));
        peer.route("GET", "/avatar.png", peers::HttpPeerReply::text(redPng(), "image/png"));
        window = ui::make<ui::UIWindow>(ui::Rect(0, 0, 375, 667));
        window->setBackgroundColor(ui::whiteColor());
        web = ui::make<ui::UIWebView>(ui::Rect(0, 0, 375, 667));
        web->setDelegate(&recorder);
        window->addSubview(web);
        window->layoutIfNeeded();
    }
    void TearDown() override
    {
        web->setDelegate(nullptr);
        KitTest::TearDown();
    }
    bool waitFor(const std::function<bool()>& done) { return loop().runUntil(done, std::chrono::seconds(10)); }
    void openPage()
    {
        web->loadRequest(peer.url("/page.html"));
        ASSERT_TRUE(waitFor([&] { return recorder.finished == 1; }));
    }

    peers::HttpPeer peer;
    Recorder recorder;
    std::shared_ptr<ui::UIWindow> window;
    std::shared_ptr<ui::UIWebView> web;
};

TEST_F(WebViewTest, APageDrawsItsTextLinkAndPicture)
{
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.location.href"), "about:blank");
    openPage();
    ASSERT_EQ(recorder.asked.size(), 1u);
    EXPECT_EQ(recorder.asked[0].first, peer.url("/page.html"));
    EXPECT_EQ(recorder.asked[0].second, ui::UIWebViewNavigationType::Other);
    EXPECT_EQ(recorder.started, 1);
    EXPECT_TRUE(recorder.errors.empty());
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "Velmora page");
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.location.href"), peer.url("/page.html"));
    // The picture came through the web-image loader and its cache.
    EXPECT_TRUE(WebImage::cachedImage(peer.url("/avatar.png")));

    const auto png = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "web-view-page.png";
    ASSERT_TRUE(ui::renderPng(*window, png));
    const auto shot = ui::renderImage(*window);
    // Counts pixels of a kind in a row of the page.
    auto count = [&](Row row, auto&& kind) {
        int n = 0;
        for (int y = row * 40; y < row * 40 + 40; ++y)
            for (int x = 0; x < 375; ++x)
                n += kind(shot.pixel(x, y)) ? 1 : 0;
        return n;
    };
    auto dark = [](platform::Image::Pixel p) { return p.r < 100 && p.g < 100 && p.b < 100; };
    auto blue = [](platform::Image::Pixel p) { return p.b > 150 && p.r < 100 && p.g < 100; };
    auto red = [](platform::Image::Pixel p) { return p.r > 200 && p.g < 50 && p.b < 50; };
    EXPECT_GT(count(Paragraph, dark), 150) << "the paragraph's black text";
    EXPECT_GT(count(NextLink, blue), 100) << "the link in link blue";
    EXPECT_EQ(count(Picture, red), 40 * 40) << "the picture at its size";
    // The script's text is not shown: below the picture all is white.
    int belowPicture = 0;
    for (int y = 6 * 40; y < 667; ++y)
        for (int x = 0; x < 375; ++x)
            belowPicture += shot.pixel(x, y) == platform::Image::Pixel{255, 255, 255, 255} ? 0 : 1;
    EXPECT_EQ(belowPicture, 0);
}

TEST_F(WebViewTest, TappedLinksGoThroughTheDelegateAndOnlyWebAddressesAreFollowed)
{
    openPage();
    struct Case {
        const char* why;
        Row row;
        std::string askedURL;
        bool followed;
    };
    const Case cases[] = {
        // The app's own scheme reaches the delegate, which refuses it.
        {"an app link is vetoed", UserLink, "showuserinfo://12345", false},
        // The delegate lets these go, but they are not web addresses.
        {"a file link is not followed", FileLink, "file:///etc/passwd", false},
        {"a script link is not followed", ScriptLink, "javascript:document.title='hacked'", false},
        {"a tap beside the links asks nothing", Paragraph, "", false},
        // Relative to the page, resolved before the delegate sees it.
        {"a web link is followed", NextLink, peer.url("/next.html"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        recorder.asked.clear();
        const int startedBefore = recorder.started;
        ui::UIEvents::tap(*window, rowPoint(c.row));
        if (c.askedURL.empty()) {
            EXPECT_TRUE(recorder.asked.empty());
        } else {
            ASSERT_EQ(recorder.asked.size(), 1u);
            EXPECT_EQ(recorder.asked[0].first, c.askedURL);
            EXPECT_EQ(recorder.asked[0].second, ui::UIWebViewNavigationType::LinkClicked);
        }
        EXPECT_EQ(recorder.started - startedBefore, c.followed ? 1 : 0);
        if (c.followed) {
            ASSERT_TRUE(waitFor([&] { return recorder.finished == 2; }));
            EXPECT_EQ(web->location(), c.askedURL);
            EXPECT_EQ(web->title(), "Next");
        } else {
            EXPECT_EQ(web->location(), peer.url("/page.html"));
            EXPECT_EQ(web->title(), "Velmora page");
        }
    }
    EXPECT_EQ(peer.count("/next.html"), 1u);
}

TEST_F(WebViewTest, NoScriptRuns)
{
    openPage();
    // The page's script would have renamed it and gone elsewhere.
    EXPECT_EQ(web->title(), "Velmora page");
    EXPECT_EQ(peer.count("/evil.html"), 0u);
    // Nor does a script the app asks to evaluate.
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title = 'x'"), "");
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("window.location.href = 'http://example.com/'"), "");
    EXPECT_EQ(web->title(), "Velmora page");
    EXPECT_EQ(web->location(), peer.url("/page.html"));
}

TEST_F(WebViewTest, FailedLoadsAreReportedAndKeepWhatWasShown)
{
    peer.fail("GET", "/down.html", peers::HttpPeerFailure::Refused);
    struct Case {
        const char* why;
        std::string url;
    };
    const Case cases[] = {
        {"a refused connection", peer.url("/down.html")},
        {"a local file is never read", "file:///etc/passwd"},
        {"not an address", "no address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const size_t failures = recorder.errors.size();
        web->loadRequest(c.url);
        ASSERT_TRUE(waitFor([&] { return recorder.errors.size() == failures + 1; }));
        EXPECT_FALSE(web->isLoading());
        EXPECT_EQ(recorder.finished, 0);
        EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.location.href"), "about:blank");
    }
}

TEST_F(WebViewTest, AnHtmlStringIsShownAndAnEmptyOneBlanksThePage)
{
    web->loadHTMLString("<html><head><title>Inline</title></head><body><p>Text</p></body></html>");
    EXPECT_EQ(recorder.started, 1);
    EXPECT_EQ(recorder.finished, 0) << "the delegate hears of it on the next turn";
    ASSERT_TRUE(waitFor([&] { return recorder.finished == 1; }));
    EXPECT_EQ(web->title(), "Inline");
    EXPECT_EQ(web->location(), "about:blank");

    web->loadHTMLString("");
    ASSERT_TRUE(waitFor([&] { return recorder.finished == 2; }));
    EXPECT_EQ(web->title(), "");
    const auto shot = ui::renderImage(*window);
    EXPECT_EQ(shot.pixel(10, 10), (platform::Image::Pixel{255, 255, 255, 255}));
}

TEST_F(WebViewTest, ALoadDroppedForANewerOneNeverReportsBack)
{
    peer.hold("GET", "/page.html");
    web->loadRequest(peer.url("/page.html"));
    ASSERT_TRUE(peer.waitForRequests(1, std::chrono::seconds(10)));
    web->loadRequest(peer.url("/next.html"));
    ASSERT_TRUE(waitFor([&] { return recorder.finished == 1; }));
    peer.release("GET", "/page.html");
    EXPECT_EQ(web->title(), "Next");
}

// The first frame a window presents once a page is shown draws the page
// whole: a page seen before has its picture in the cache, and a layout for
// it after the page was shown left that frame without it (or blank, when the
// frame fell while the worker held the page). The window is stood in for by
// a canvas drawn, as the desktop window draws, each time the loop would
// sleep; a layout after the page's first waits for the next such frame, so
// that one is drawn before such a layout's answer in every run.
TEST_F(WebViewTest, TheFirstFrameOnceAPageIsShownDrawsIt)
{
    openPage();
    web->loadRequest(peer.url("/next.html"));
    ASSERT_TRUE(waitFor([&] { return recorder.finished == 2; }));
    ASSERT_TRUE(WebImage::cachedImage(peer.url("/avatar.png")));

    struct Frames {
        std::mutex mutex;
        std::condition_variable drawn;
        int count = 0;
    };
    auto frames = std::make_shared<Frames>();
    auto runs = std::make_shared<std::atomic<int>>(0);
    ui::UIWebView::setLaidOutHookForTesting([frames, runs] {
        if (++*runs < 2)
            return;
        std::unique_lock lock(frames->mutex);
        const int before = frames->count;
        frames->drawn.wait_for(lock, std::chrono::seconds(5), [&] { return frames->count > before; });
    });
    ui::DesktopCanvas presented(ui::Size{375, 667}, 1.0);
    presented.draw({window.get()});
    // Per frame presented once the page shows: its paragraph's dark pixels
    // and its picture's red ones.
    std::vector<std::pair<int, int>> shown;
    const auto present = [&] {
        presented.draw({window.get()});
        if (web->title() == "Velmora page") {
            auto count = [&](Row row, auto&& kind) {
                int n = 0;
                for (int y = row * 40; y < row * 40 + 40; ++y) {
                    const auto* line = reinterpret_cast<const uint32_t*>(presented.pixels() + size_t(y) * presented.stride());
                    for (int x = 0; x < 375; ++x)
                        n += kind(int(line[x] >> 16 & 0xff), int(line[x] >> 8 & 0xff), int(line[x] & 0xff)) ? 1 : 0;
                }
                return n;
            };
            shown.emplace_back(count(Paragraph, [](int r, int g, int b) { return r < 100 && g < 100 && b < 100; }),
                               count(Picture, [](int r, int g, int b) { return r > 200 && g < 50 && b < 50; }));
        }
        std::lock_guard lock(frames->mutex);
        ++frames->count;
        frames->drawn.notify_all();
    };
    const auto observer = loop().addBeforeWaitingObserver(present);
    web->loadRequest(peer.url("/page.html"));
    const bool finished = waitFor([&] { return recorder.finished == 3; });
    loop().removeBeforeWaitingObserver(observer);
    ui::UIWebView::setLaidOutHookForTesting(nullptr);
    ASSERT_TRUE(finished);
    // The frame the window presents next, should the load have ended on the
    // turn the page showed.
    present();
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i) + " with the page up");
        EXPECT_GT(shown[i].first, 150) << "the paragraph is blank";
        EXPECT_EQ(shown[i].second, 40 * 40) << "the picture is not drawn whole";
    }
    EXPECT_TRUE(test_support::sameAsWholeRedraw(presented, {window.get()}));
}

// Holds the web views' layout worker each time it has laid a page out, with
// the page still held, until the test lets it go: as a page costly to lay
// out holds it, for as long as the test needs, in any run.
class HeldWorker {
public:
    HeldWorker()
    {
        ui::UIWebView::setLaidOutHookForTesting([state = m_state] {
            std::unique_lock lock(state->mutex);
            const int run = ++state->runs;
            state->changed.notify_all();
            // A main thread that waits for the worker would wait for ever:
            // the worker lets go after a while and the test is told.
            if (!state->changed.wait_for(lock, std::chrono::seconds(20), [&] { return state->released >= run; }))
                state->timedOut = true;
        });
    }
    ~HeldWorker() { end(); }
    // Lets every run go on, from now on.
    void end()
    {
        ui::UIWebView::setLaidOutHookForTesting(nullptr);
        std::lock_guard lock(m_state->mutex);
        m_state->released = std::numeric_limits<int>::max();
        m_state->changed.notify_all();
    }
    // Until the worker has laid out `runs` pages since the hold began, and
    // holds the last.
    bool waitUntilHeld(int runs)
    {
        std::unique_lock lock(m_state->mutex);
        return m_state->changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_state->runs >= runs; });
    }
    // Lets the runs held so far go on; the next ones are held again.
    void release()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->released = m_state->runs;
        m_state->changed.notify_all();
    }
    bool timedOut() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->timedOut;
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        int runs = 0;
        int released = 0;
        bool timedOut = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// A page that takes long to build and lay out is handled off the main
// thread: the window goes on turning, drawing and taking taps meanwhile, and
// shows the page once it is laid out. The worker is held while it has the
// page, so this holds for a page of any cost, on a machine of any speed.
TEST_F(WebViewTest, APageCostlyToLayOutNeverHoldsTheWindow)
{
    const std::string html = costlyPage();
    double narrowHeight = 0;
    {
        ui::WebPage page(html, "", nullptr);
        page.layout(375);
        narrowHeight = std::ceil(page.layout(200));
    }

    HeldWorker worker;
    web->loadHTMLString(html, peer.url("/costly.html"));
    loop().drain();
    ASSERT_TRUE(worker.waitUntilHeld(1)) << "the worker never laid the page out";
    // The loop turns, draws and takes taps while the worker has the page;
    // the page before stays until this one is laid out.
    loop().drain();
    ui::renderImage(*window);
    ui::UIEvents::tap(*window, ui::Point{8, 8});
    EXPECT_EQ(web->title(), "");
    EXPECT_EQ(recorder.finished, 0);
    worker.release();
    ASSERT_TRUE(waitFor([&] { return recorder.finished == 1; }));
    EXPECT_EQ(web->title(), "Costly");
    const double wideHeight = web->scrollView().contentSize().height;
    EXPECT_GT(wideHeight, 667);

    // A narrower view lays the page out again: the view is placed at once
    // and the new height comes when the worker is done. Drawn or tapped
    // while the worker holds the page, it shows what it can and never
    // waits for the worker: a tap on the link finds none.
    web->setFrame(ui::Rect(0, 0, 200, 100));
    window->layoutIfNeeded();
    EXPECT_EQ(web->scrollView().frame().width(), 200);
    // Drawn at once, while the worker may be laying the page out: nothing
    // but the page's own lock orders the two (ThreadSanitizer's part).
    ui::renderImage(*window);
    ASSERT_TRUE(worker.waitUntilHeld(2));
    EXPECT_EQ(web->scrollView().contentSize().height, wideHeight) << "laid out again before the worker let go";
    ui::renderImage(*window);
    const size_t asked = recorder.asked.size();
    ui::UIEvents::tap(*window, ui::Point{8, 8});
    web->followLinkAt(ui::Point{8, 8});
    EXPECT_EQ(recorder.asked.size(), asked) << "a link was found in a page the worker holds";
    worker.release();
    ASSERT_TRUE(waitFor([&] { return web->scrollView().contentSize().height == narrowHeight; }));
    EXPECT_GT(narrowHeight, wideHeight);
    EXPECT_EQ(web->scrollView().contentSize().width, 200);
    EXPECT_FALSE(worker.timedOut()) << "the main thread waited for the worker";
    // Let go, the page has its link where the taps were.
    web->followLinkAt(ui::Point{8, 8});
    ASSERT_EQ(recorder.asked.size(), asked + 1);
    EXPECT_EQ(recorder.asked.back().first, peer.url("/next.html"));
    worker.end();
    ASSERT_TRUE(waitFor([&] { return recorder.finished == 2; }));
    EXPECT_EQ(web->title(), "Next");
    EXPECT_TRUE(recorder.errors.empty());
}

// A load stopped, or dropped for a newer one, while the worker builds its
// page never shows that page, though the worker answers with it laid out.
TEST_F(WebViewTest, ALoadStoppedWhileItsPageIsBuiltNeverShowsIt)
{
    const auto page = [](const std::string& title) {
        return "<html><head><title>" + title + "</title></head><body>" + title + "</body></html>";
    };
    struct Case {
        const char* why;
        void (*drop)(ui::UIWebView&);
    };
    const Case cases[] = {
        {"stopped", [](ui::UIWebView& view) { view.stopLoading(); }},
        {"a blank page loaded over it", [](ui::UIWebView& view) { view.loadHTMLString(""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        web->loadHTMLString(page("Shown"));
        ASSERT_TRUE(waitFor([&] { return web->title() == "Shown" && !web->isLoading(); }));
        HeldWorker worker;
        web->loadHTMLString(page("Dropped"));
        loop().drain();
        ASSERT_TRUE(worker.waitUntilHeld(1));
        c.drop(*web);
        loop().drain();
        const std::string titleAfterDrop = web->title();
        // Another view's page goes to the worker after it: once that one is
        // held, the dropped page's answer is on the main loop.
        auto other = ui::make<ui::UIWebView>(ui::Rect(0, 0, 100, 100));
        window->addSubview(other);
        other->loadHTMLString(page("Other"));
        loop().drain();
        worker.release();
        ASSERT_TRUE(worker.waitUntilHeld(2));
        loop().drain();
        EXPECT_EQ(web->title(), titleAfterDrop);
        EXPECT_FALSE(web->isLoading());
        worker.release();
        ASSERT_TRUE(waitFor([&] { return other->title() == "Other"; }));
        loop().drain();
        EXPECT_EQ(web->title(), titleAfterDrop);
        other->removeFromSuperview();
    }
    EXPECT_TRUE(recorder.errors.empty());
}

// Between a load and the first layout of its page the view is not left
// blank: the kit's spinner turns in its middle, and goes once the page is
// shown, or when the load fails. Checked at every turn of the loop, so it
// holds however fast the worker is; the costly page makes the wait real.
TEST_F(WebViewTest, ASpinnerShowsThatAPageIsComing)
{
    auto spinner = [&]() -> ui::UIActivityIndicatorView* {
        for (auto& child : web->subviews())
            if (auto* found = dynamic_cast<ui::UIActivityIndicatorView*>(child.get()))
                return found;
        return nullptr;
    };
    auto spinning = [&] {
        auto* s = spinner();
        return s && !s->isHidden() && s->isAnimating();
    };
    ASSERT_TRUE(spinner());
    EXPECT_FALSE(spinning()) << "nothing is loading yet";

    // A fetch held at the peer: the spinner turns, centred, while nothing came.
    peer.hold("GET", "/page.html");
    web->loadRequest(peer.url("/page.html"));
    ASSERT_TRUE(peer.waitForRequests(1, std::chrono::seconds(10)));
    loop().drain();
    EXPECT_TRUE(spinning());
    EXPECT_EQ(spinner()->center(), (ui::Point{375.0 / 2, 667.0 / 2}));
    EXPECT_TRUE(ui::renderPng(*window, std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "web-view-loading.png"));
    peer.release("GET", "/page.html");
    ASSERT_TRUE(waitFor([&] { return recorder.finished == 1; }));
    EXPECT_FALSE(spinning());

    // A page whose layout the worker is held in: the spinner on every turn
    // until the page is shown, never after, however fast the machine.
    {
        HeldWorker worker;
        web->loadHTMLString(costlyPage());
        loop().drain();
        ASSERT_TRUE(worker.waitUntilHeld(1)) << "the worker never laid the page out";
        int turnsWaiting = 0;
        bool spunWhileWaiting = true;
        for (int turn = 0; turn < 5; ++turn) {
            loop().drain();
            ui::renderImage(*window);
            ++turnsWaiting;
            spunWhileWaiting = spunWhileWaiting && spinning() && web->title() != "Costly";
        }
        worker.end();
        bool spunAfter = false;
        ASSERT_TRUE(waitFor([&] {
            if (web->title() != "Costly") {
                spunWhileWaiting = spunWhileWaiting && spinning();
                return false;
            }
            spunAfter = spunAfter || spinning();
            return recorder.finished == 2;
        }));
        EXPECT_GT(turnsWaiting, 0);
        EXPECT_TRUE(spunWhileWaiting);
        EXPECT_FALSE(spunAfter);
        EXPECT_FALSE(worker.timedOut()) << "the main thread waited for the worker";
    }

    // A load that fails takes the spinner with it.
    web->loadRequest("ftp://example.com/page");
    EXPECT_TRUE(spinning());
    ASSERT_TRUE(waitFor([&] { return !recorder.errors.empty(); }));
    EXPECT_FALSE(spinning());
}

} // namespace
