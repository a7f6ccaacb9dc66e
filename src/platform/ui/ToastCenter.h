// The toast centre: a short message in a dark rounded box near the bottom
// of the application's window that fades out by itself after a while.
// Toasts queue: the next one shows when the one before has gone. Main
// thread only; timing runs on the main loop's clock.
#pragma once

#include "platform/ui/UIView.h"

#include <deque>
#include <string>
#include <vector>

namespace ui {

class UIWindow;

class ToastCenter {
public:
    static constexpr double kDuration = 2.0;
    static constexpr double kFade = 0.3;
    // A toast's text is cut to this many characters and lines (a server's
    // message may be megabytes without a break), and the history keeps the
    // last kMaxHistory texts.
    static constexpr size_t kMaxCharacters = 300;
    static constexpr size_t kMaxLines = 5;
    static constexpr size_t kMaxHistory = 100;

    static ToastCenter& defaultCenter();

    // Queues the text, cut to what a person reads in a toast; an empty text
    // shows nothing.
    void makeToast(const std::string& text);
    // The text on screen now, or empty.
    std::string currentText() const;
    size_t pendingCount() const { return m_queue.size(); }
    // The last kMaxHistory texts shown, oldest first, as shown (tests and the
    // sandbox read it).
    const std::vector<std::string>& history() const { return m_history; }
    // Drops the toast on screen and the queue (between tests).
    void reset();
    // A toast shown while `view` is in a window stands above it rather than
    // over it: the box lets what lies under it show through, so the text of
    // a menu open near the bottom would read through the toast's. Held
    // weakly; a view gone from its window is let go.
    void keepAbove(const UIViewPtr& view);

private:
    void showNext();
    UIWindow* hostWindow() const;

    // The box's frame in the window it goes to: above every view kept above.
    Rect placed(Rect box, UIWindow* window);

    std::deque<std::string> m_queue;
    std::vector<std::weak_ptr<UIView>> m_keptAbove;
    std::vector<std::string> m_history;
    UIViewPtr m_current;
    std::string m_currentText;
    uint64_t m_generation = 0;
};

} // namespace ui
