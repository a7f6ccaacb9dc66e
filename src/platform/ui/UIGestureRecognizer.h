// Gesture recognisers: a recogniser attached to a view watches the touches
// that land in it or its subviews and fires its actions when it recognises
// its gesture (a tap of so many touches, a pan, an edge pan, a long press).
// The touch sequence (UITouchSequence) feeds them; once one begins, the others
// of that touch fail unless a delegate lets the two run together. Main thread
// only.
#pragma once

#include "platform/ui/UIKitBase.h"

#include <functional>
#include <vector>

namespace ui {

class UIView;
class UIGestureRecognizer;

// Optional answers of a recogniser's delegate; the recogniser does not own it.
class UIGestureRecognizerDelegate {
public:
    virtual ~UIGestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer&) { return true; }
    // Whether the recogniser may go on recognising while other has begun.
    virtual bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(UIGestureRecognizer&,
                                                                                     UIGestureRecognizer& /*other*/)
    {
        return false;
    }
};

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed, Recognized = Ended };

class UIGestureRecognizer {
public:
    using Action = std::function<void(UIGestureRecognizer&)>;

    explicit UIGestureRecognizer(Action action = {});
    virtual ~UIGestureRecognizer() = default;

    void addAction(Action action) { m_actions.push_back(std::move(action)); }
    UIView* view() const { return m_view; }
    GestureState state() const { return m_state; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool on) { m_enabled = on; }
    bool cancelsTouchesInView() const { return m_cancelsTouches; }
    void setCancelsTouchesInView(bool on) { m_cancelsTouches = on; }
    UIGestureRecognizerDelegate* delegate() const { return m_delegate; }
    void setDelegate(UIGestureRecognizerDelegate* d) { m_delegate = d; }
    // Where the touch is, in the given view's coordinates (nullptr: window).
    Point locationInView(const UIView* view) const;

    // Fed by the event driver, in window coordinates.
    virtual void touchBegan(Point) {}
    virtual void touchMoved(Point) {}
    virtual void touchEnded(Point) {}
    // The finger stays where it is long enough that the lift carries no speed.
    virtual void touchRested() {}
    virtual void reset();
    // The touch went to another recogniser: this one stops taking part.
    void fail();
    // Whether either delegate lets the two recognise at once.
    bool recognizesSimultaneouslyWith(UIGestureRecognizer& other);

    void attach(UIView* view) { m_view = view; }

protected:
    // Asks the delegate, then the attached view, then the recogniser's own
    // rule; false moves it to Failed.
    bool begin();
    virtual bool canBegin() { return true; }
    void fire(GestureState state);
    Point m_location;

private:
    std::vector<Action> m_actions;
    UIView* m_view = nullptr;
    GestureState m_state = GestureState::Possible;
    bool m_enabled = true;
    bool m_cancelsTouches = true;
    UIGestureRecognizerDelegate* m_delegate = nullptr;
};

// Recognises when a touch ends within a few points of where it began, after
// numberOfTapsRequired such touches in a row.
class UITapGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    int numberOfTapsRequired() const { return m_taps; }
    void setNumberOfTapsRequired(int n) { m_taps = std::max(1, n); }
    void touchBegan(Point p) override;
    void touchMoved(Point p) override;
    void touchEnded(Point p) override;

private:
    int m_taps = 1;
    int m_count = 0;
    Point m_start;
    bool m_moved = false;
};

// Begins once a touch moves 10 points, changes with every move and ends with
// the touch; translation is measured from where the touch began.
class UIPanGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    Point translationInView(const UIView*) const { return m_translation; }
    void setTranslation(Point t) { m_translation = t; m_start = {m_location.x - t.x, m_location.y - t.y}; }
    // Points per second over the last tenth of a second on the main loop's
    // clock; zero when the moves took no time.
    Point velocityInView(const UIView*) const;
    // Where the touch went down, in window coordinates.
    Point startLocation() const { return m_start; }
    void touchBegan(Point p) override;
    void touchMoved(Point p) override;
    void touchEnded(Point p) override;
    void touchRested() override;

private:
    struct Sample {
        int64_t ms;
        Point p;
    };
    void sample(Point p);

    Point m_start;
    Point m_translation;
    bool m_began = false;
    std::vector<Sample> m_samples;
};

// A pan that begins only from within edgeWidth points of its view's left
// edge and only when it moves more rightwards than up or down (the
// navigation controller's swipe-back).
class UIScreenEdgePanGestureRecognizer : public UIPanGestureRecognizer {
public:
    static constexpr double kEdgeWidth = 20;
    using UIPanGestureRecognizer::UIPanGestureRecognizer;

protected:
    bool canBegin() override;
};

// Begins when a touch has stayed within allowableMovement points for
// minimumPressDuration seconds on the main loop's clock; changes with moves
// after that and ends with the touch.
class UILongPressGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    ~UILongPressGestureRecognizer() override;
    double minimumPressDuration() const { return m_duration; }
    void setMinimumPressDuration(double seconds) { m_duration = std::max(0.0, seconds); }
    double allowableMovement() const { return m_movement; }
    void setAllowableMovement(double points) { m_movement = std::max(0.0, points); }
    void touchBegan(Point p) override;
    void touchMoved(Point p) override;
    void touchEnded(Point p) override;
    void reset() override;

private:
    void stopTimer();

    double m_duration = 0.5;
    double m_movement = 10;
    Point m_start;
    bool m_began = false;
    platform::MainLoop::Handle m_timer = 0;
};

} // namespace ui
