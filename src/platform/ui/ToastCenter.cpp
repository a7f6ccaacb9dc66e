/*
 * Shows queued messages one at a time as a rounded box near the bottom of the main window.
 * makeToast queues the cut text, and showNext takes the front one, builds the box and starts a
 * timer. The timer fades the box out, and the end of the fade calls showNext again, so the queue
 * drains itself. m_current being set means a toast is up, and m_generation tells a late timer or
 * fade that its toast is no longer the current one.
 */
#include "platform/ui/ToastCenter.h"

#include "platform/ReadableText.h"

#include "platform/ui/UIApplication.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"

namespace ui {

ToastCenter& ToastCenter::defaultCenter()
{
    static ToastCenter* center = new ToastCenter; // lives until exit
    return *center;
}

UIWindow* ToastCenter::hostWindow() const
{
    return UIApplication::sharedApplication().mainWindow();
}

void ToastCenter::makeToast(const std::string& text)
{
    UIKIT_ASSERT_MAIN();
    if (text.empty())
        return;
    m_queue.push_back(platform::readableText(text, kMaxCharacters, kMaxLines));
    // m_current stays set until the fade has ended, so a text made during the fade waits its turn
    // too.
    if (!m_current)
        showNext();
}

std::string ToastCenter::currentText() const { return m_current ? m_currentText : std::string(); }

void ToastCenter::showNext()
{
    if (m_queue.empty())
        return;
    m_currentText = m_queue.front();
    m_queue.pop_front();
    // Leaves the newest 99 entries, so the push below brings the history back to 100.
    if (m_history.size() >= kMaxHistory)
        m_history.erase(m_history.begin(), m_history.end() - (kMaxHistory - 1));
    m_history.push_back(m_currentText);
    const Rect screen = mainScreenBounds();
    auto label = make<UILabel>();
    label->setText(m_currentText);
    label->setFont(platform::Font::systemFont(14));
    label->setTextColor(whiteColor());
    label->setNumberOfLines(0);
    label->setTextAlignment(platform::TextAlignment::Center);
    Size text = label->sizeThatFits(Size{screen.width() - 80, 0});
    // The box is 20 wider and 16 taller than the text, and its lower edge stays 84 points above
    // the screen's bottom however tall the text is.
    auto box = make<UIView>(Rect((screen.width() - text.width - 20) / 2, screen.height() - 100 - text.height,
                                 text.width + 20, text.height + 16));
    box->setBackgroundColor(Color{0, 0, 0, 0.8});
    box->setCornerRadius(6);
    box->setUserInteractionEnabled(false);
    label->setFrame(Rect(10, 8, text.width, text.height));
    box->addSubview(label);
    // Without a window the toast still becomes current and is timed, so the queue keeps moving.
    if (UIWindow* w = hostWindow()) {
        box->setFrame(placed(box->frame(), w));
        w->addSubview(box);
    }
    m_current = box;
    const uint64_t generation = ++m_generation;
    // Session-free: the shared centre lives until exit, and a toast shown
    // for a log-out is read after it.
    platform::MainLoop::main().postDelayed(std::chrono::milliseconds(int(kDuration * 1000)), platform::sessionFree([this, generation] {
        if (generation != m_generation || !m_current)
            return;
        UIViewPtr box = m_current;
        // The box is captured by itself, so it is taken down even when reset() has cleared
        // m_current during the fade.
        UIView::animate(kFade, [box] { box->setAlpha(0); }, [this, box, generation](bool) {
            box->removeFromSuperview();
            if (generation != m_generation)
                return;
            // Cleared before showNext, which returns at once on an empty queue: m_current must
            // then be null for the next makeToast to show its text.
            m_current.reset();
            m_currentText.clear();
            showNext();
        });
    }), this, "toast");
}

void ToastCenter::keepAbove(const UIViewPtr& view)
{
    if (view)
        m_keptAbove.push_back(view);
}

Rect ToastCenter::placed(Rect box, UIWindow* window)
{
    constexpr double kGap = 8;
    // A view outside a window is forgotten here, so it must be passed to keepAbove again once it
    // is back in one. A hidden view stays listed and is only skipped below.
    std::erase_if(m_keptAbove, [](const std::weak_ptr<UIView>& kept) {
        const auto view = kept.lock();
        return !view || !view->window();
    });
    // Moved above one, the box may meet another: again until it meets none.
    for (bool moved = true; moved;) {
        moved = false;
        for (const auto& kept : m_keptAbove) {
            const auto view = kept.lock();
            if (!view || view->isHidden() || view->window() != window)
                continue;
            const Rect at = view->convertRectTo(view->bounds(), window);
            const Rect both = at.intersection(box);
            if (both.width() > 0 && both.height() > 0) {
                // A box at y 400, 40 high, meeting a view at y 420 goes to 420 - 8 - 40 = 372. The
                // box only moves up, so it can't meet the same view twice and the loop ends.
                box = Rect(box.x(), at.y() - kGap - box.height(), box.width(), box.height());
                moved = true;
            }
        }
    }
    return box;
}

void ToastCenter::reset()
{
    // Makes the pending timer or fade of the dropped toast leave the next one alone.
    ++m_generation;
    if (m_current)
        m_current->removeFromSuperview();
    m_current.reset();
    m_currentText.clear();
    m_queue.clear();
    m_history.clear();
    m_keptAbove.clear();
}

} // namespace ui
