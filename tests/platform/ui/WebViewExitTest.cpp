// A program may end while the web views' worker is still laying a page out.
// The statics that work uses (the font cache among them) are destroyed at
// exit: the work has to be over before they go, or it runs on freed memory.
#include "KitFixture.h"
#include "platform/TextLayout.h"
#include "platform/ui/UIWebView.h"
#include "support/ChildCase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct ExitState {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool exiting = false;
};

ExitState& exitState()
{
    // Outlives every static: the worker may still touch it at the very end.
    static auto* state = new ExitState;
    return *state;
}

std::atomic<bool> gWatching{false};
std::atomic<bool> gWorkerEnded{false};
std::atomic<bool> gLayoutEnded{false};

// Set on the worker's thread; its end is the end of the worker.
struct WorkerMark {
    ~WorkerMark() { gWorkerEnded = true; }
};

// Made before main, so destroyed after every static the program made later,
// the font cache and the layout queue among them: by then the worker must be
// gone.
struct LastStatic {
    ~LastStatic()
    {
        if (gWatching && !gWorkerEnded) {
            std::fprintf(stderr, "a page was still being laid out when the statics were destroyed\n");
            std::fflush(stderr);
            _exit(1);
        }
    }
} gLastStatic;

// The main thread's thread-locals are the first thing the exit destroys, so
// one made now lets the held worker go on as the program starts to end.
void releaseTheWorkerAsTheExitBegins()
{
    struct Release {
        ~Release()
        {
            auto& state = exitState();
            std::lock_guard lock(state.mutex);
            state.exiting = true;
            state.changed.notify_all();
        }
    };
    thread_local Release release;
    (void)release;
}

void waitUntilTheWorkerIsHeld()
{
    auto& state = exitState();
    std::unique_lock lock(state.mutex);
    ASSERT_TRUE(state.changed.wait_for(lock, std::chrono::seconds(30), [&] { return state.held; }));
}

// Holds the worker in the middle of a layout until the program ends; bounded
// so that a main thread which never lets it go cannot hang the run.
void holdTheWorkerUntilTheExit()
{
    auto& state = exitState();
    std::unique_lock lock(state.mutex);
    state.held = true;
    state.changed.notify_all();
    state.changed.wait_for(lock, std::chrono::seconds(30), [&] { return state.exiting; });
}

// Stands for what only some pages reach (a cache, a table of names): made on
// the worker by the first page that needs it, so after the layout queue.
struct WebViewExitFirstPageStatic {
    std::vector<std::string> words{"made", "by", "the", "first", "page"};
    ~WebViewExitFirstPageStatic()
    {
        if (gWatching && !gLayoutEnded) {
            std::fprintf(stderr, "a static the page uses was destroyed while the page was laid out\n");
            std::fflush(stderr);
            _exit(1);
        }
    }
};

class WebViewExitTest : public kit_test::KitTest {};

TEST_F(WebViewExitTest, DISABLED_ChildEndsWhileAPageIsLaidOut)
{
    ui::UIWebView::setLaidOutHookForTesting([] {
        thread_local WorkerMark mark;
        holdTheWorkerUntilTheExit();
        // The rest of a long layout, which measures text with the font cache.
        platform::TextStyle style;
        for (int i = 0; i < 50; ++i)
            platform::TextLayout::measure("the rest of the page " + std::to_string(i), style);
    });
    auto web = ui::make<ui::UIWebView>(ui::Rect(0, 0, 320, 480));
    web->loadHTMLString("<html><body><p>A page laid out as the program ends</p></body></html>", "");
    loop().drain();
    waitUntilTheWorkerIsHeld();
    gWatching = true;
    releaseTheWorkerAsTheExitBegins();
    std::exit(0);
}

TEST_F(WebViewExitTest, DISABLED_ChildEndsWhileAPageUsesAStaticItMadeItself)
{
    ui::UIWebView::setLaidOutHookForTesting([] {
        thread_local WorkerMark workerMark;
        struct LayoutMark {
            ~LayoutMark() { gLayoutEnded = true; }
        } layoutMark;
        static WebViewExitFirstPageStatic reached;
        holdTheWorkerUntilTheExit();
        platform::TextStyle style;
        for (int i = 0; i < 200; ++i)
            platform::TextLayout::measure(reached.words[i % reached.words.size()] + std::to_string(i), style);
    });
    auto web = ui::make<ui::UIWebView>(ui::Rect(0, 0, 320, 480));
    web->loadHTMLString("<html><body><table><tr><td>A page that reaches a static of its own</td></tr></table>"
                        "</body></html>",
                        "");
    loop().drain();
    waitUntilTheWorkerIsHeld();
    gWatching = true;
    releaseTheWorkerAsTheExitBegins();
    std::exit(0);
}

TEST(WebViewExit, AProgramEndingWhileAPageIsLaidOutWaitsForIt)
{
    EXPECT_EQ(test_support::runCaseInChild("WebViewExitTest.DISABLED_ChildEndsWhileAPageIsLaidOut", {},
                                           std::chrono::seconds(120)),
              0);
}

TEST(WebViewExit, AProgramEndingWhileAPageUsesAStaticMadeAfterTheQueueWaitsForIt)
{
    EXPECT_EQ(test_support::runCaseInChild("WebViewExitTest.DISABLED_ChildEndsWhileAPageUsesAStaticItMadeItself", {},
                                           std::chrono::seconds(120)),
              0);
}

} // namespace
