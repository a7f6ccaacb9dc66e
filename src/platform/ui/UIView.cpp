/*
 * Keeps the view tree: geometry, subview order, layout marks, the first responder and the values
 * animations run between. Setters write the model value at once; inside an animate block the
 * frame, transform and alpha setters first hand the old and new values to AnimationRegistry, and
 * the presentation getters lay its samples over the model. Changes are counted up through the
 * superviews and reported to one shared observer, while layout marks on ancestors let
 * layoutIfNeeded skip branches with nothing pending. Responder, keyboard and recording state are
 * shared by all views, so callbacks that change them midway affect the caller's next step.
 */
#include "platform/ui/UIView.h"

#include "platform/NotificationCenter.h"
#include "platform/ui/AnimationRegistry.h"
#include "platform/ui/CABasicAnimation.h"
#include "platform/ui/LayoutConstraintSolver.h"
#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace ui {

namespace {

Rect s_mainScreen(0, 0, 375, 667);
// The picture cache's workers read the screen's size to bound what they keep,
// while the shell may set it on the main thread.
std::mutex s_mainScreenLock;

// Not an owning pointer: the destructor clears it when the responder itself goes away.
UIView* s_firstResponder = nullptr;
bool s_keyboardVisible = false;
constexpr double kKeyboardHeight = 216;

// The block being recorded: every change of an animatable value inside it
// becomes an animation with these timings.
struct Recording {
    // depth counts nested animate blocks and suppressed counts nested performWithoutAnimation
    // calls. A change is recorded only while the first is above zero and the second is zero.
    int depth = 0;
    int suppressed = 0;
    double delay = 0;
    double duration = 0;
    unsigned options = 0;
    std::shared_ptr<AnimationRegistry::Group> group;
    // Set by recordChange and read when the block ends: a repeating block holds back its
    // completion only if something was really animated.
    bool recorded = false;
};
Recording s_recording;
bool s_animationsEnabled = true;

bool recordingNow() { return s_recording.depth > 0 && s_recording.suppressed == 0; }

// The curve sits in bits 16 and 17 of the options. For example 2 << 16 shifts back down to 2 and
// gives EaseOut; with both bits clear the default EaseInEaseOut applies.
CAMediaTimingFunction curveOf(unsigned options)
{
    switch ((options >> 16) & 3) {
    case 1: return CAMediaTimingFunction(CAMediaTimingFunction::Name::EaseIn);
    case 2: return CAMediaTimingFunction(CAMediaTimingFunction::Name::EaseOut);
    case 3: return CAMediaTimingFunction(CAMediaTimingFunction::Name::Linear);
    default: return CAMediaTimingFunction(CAMediaTimingFunction::Name::EaseInEaseOut);
    }
}

// A change of one animatable value inside an animation block: it runs from
// the old model value (or what is on screen now, when beginning from the
// current state) to the new one.
void recordChange(UIView* view, const char* keyPath, bool changed, const AnimationValue& oldModel,
                  const AnimationValue& to)
{
    // A block with a delay but no duration is still recorded, so the old look holds until the
    // delay is over. With both at zero the new model value simply shows at once.
    if (!recordingNow() || !changed || (s_recording.duration <= 0 && s_recording.delay <= 0))
        return;
    const unsigned options = s_recording.options;
    auto a = CABasicAnimation::animationWithKeyPath(keyPath);
    // Callers pass only "frame", "transform" and "opacity", and presentationValue has an answer
    // for each, so the optional is not empty here. A new key path must keep to that.
    a->setFromValue((options & AnimationOptionBeginFromCurrentState) ? *view->presentationValue(keyPath) : oldModel);
    a->setToValue(to);
    a->setDuration(s_recording.duration);
    a->setBeginTime(s_recording.delay);
    a->setTimingFunction(curveOf(options));
    if (options & AnimationOptionRepeat)
        a->setRepeatCount(CAAnimation::forever);
    a->setAutoreverses(options & AnimationOptionAutoreverse);
    // During the delay the view already shows where it starts from.
    a->setFillMode(FillMode::Backwards);
    if (s_recording.duration <= 0)
        a->setDuration(1e-9); // shows its end as soon as the delay is over
    s_recording.recorded = true;
    AnimationRegistry::shared().add(view, a, keyPath, s_recording.group, true,
                                    !(options & AnimationOptionAllowUserInteraction));
}

// Gives the smallest upright rectangle around the transformed bounds. Corners are taken relative
// to the centre, so the origin of the bounds plays no part. A 100 by 40 view centred at (50, 20)
// and turned a quarter spans x from -20 to 20 and y from -50 to 50, which gives a 40 by 100 frame
// at (30, -30).
Rect frameOf(Point center, Rect bounds, const AffineTransform& t)
{
    if (t.isIdentity())
        return Rect(center.x - bounds.width() / 2, center.y - bounds.height() / 2, bounds.width(), bounds.height());
    const double hw = bounds.width() / 2, hh = bounds.height() / 2;
    Point corners[] = {t.apply({-hw, -hh}), t.apply({hw, -hh}), t.apply({-hw, hh}), t.apply({hw, hh})};
    double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
    for (auto& c : corners) {
        x0 = std::min(x0, c.x), x1 = std::max(x1, c.x);
        y0 = std::min(y0, c.y), y1 = std::max(y1, c.y);
    }
    return Rect(center.x + x0, center.y + y0, x1 - x0, y1 - y0);
}

// The keyboard slides up from below the screen's bottom edge and back; the
// notifications carry both frames ([x, y, width, height] in screen points),
// the slide's duration in seconds and its curve as the platform numbers it.
void postKeyboard(const char* name, bool showing)
{
    // On a 375 by 667 screen the keyboard's top is at 667 - 216 = 451 when up and at 667 when
    // down. Showing and hiding swap which frame is the beginning and which the end.
    const Rect screen = mainScreenBounds();
    const nlohmann::json up = {screen.x(), screen.maxY() - kKeyboardHeight, screen.width(), kKeyboardHeight};
    const nlohmann::json down = {screen.x(), screen.maxY(), screen.width(), kKeyboardHeight};
    nlohmann::json info = {
        {"UIKeyboardFrameBeginUserInfoKey", showing ? down : up},
        {"UIKeyboardFrameEndUserInfoKey", showing ? up : down},
        {"UIKeyboardAnimationDurationUserInfoKey", 0.25},
        {"UIKeyboardAnimationCurveUserInfoKey", 7},
    };
    platform::NotificationCenter::defaultCenter().post(name, {}, info);
}

} // namespace

Rect mainScreenBounds()
{
    // The rect is copied out under the lock, so a worker can't read half of a new size.
    std::lock_guard lock(s_mainScreenLock);
    return s_mainScreen;
}

void setMainScreenBounds(Rect bounds)
{
    std::lock_guard lock(s_mainScreenLock);
    s_mainScreen = bounds;
}

namespace {
uint64_t nextSerial()
{
    // Serials start at 1. Relaxed order is enough, since the numbers need only be distinct and
    // order no other memory.
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}
} // namespace

UIView::UIView() : m_serial(nextSerial()) {}

// The frame isn't stored; frame() derives it from centre, bounds and transform. Rect(10, 20, 100,
// 40) is kept as bounds (0, 0, 100, 40) and centre (60, 40).
UIView::UIView(Rect frame) : m_serial(nextSerial())
{
    m_bounds = Rect(0, 0, frame.width(), frame.height());
    m_center = Point{frame.midX(), frame.midY()};
}

UIView::~UIView()
{
    // Cleared by hand and not through resignFirstResponder, because in a base destructor the
    // derived overrides are already gone. No keyboard notification is posted on this path.
    if (s_firstResponder == this) {
        // The keyboard goes with the input it served.
        s_firstResponder = nullptr;
        s_keyboardVisible = false;
    }
    // The registry refers to the view by its address, so its entries must go before the memory
    // does.
    AnimationRegistry::shared().removeAll(this);
    // A child may live on through another owner, and its plain pointer to this parent must not
    // outlive it.
    for (auto& child : m_subviews)
        child->m_superview = nullptr;
}

namespace {
std::function<void()>& changeObserver()
{
    // Built on first use, so it exists even if a view reports a change during static
    // initialisation elsewhere.
    static std::function<void()> observer;
    return observer;
}
} // namespace

void UIView::setChangeObserver(std::function<void()> observer) { changeObserver() = std::move(observer); }

namespace {
std::atomic<uint64_t> s_offThreadChanges{0};
} // namespace

uint64_t UIView::offThreadChangeCount() { return s_offThreadChanges.load(std::memory_order_acquire); }

// The count is raised on this view and on each superview up to the root, so one look at a view's
// number tells whether anything in its branch was reported as changed.
void UIView::countBranchChange()
{
    for (UIView* v = this; v; v = v->m_superview)
        ++v->m_branchChanges;
}

void UIView::noteChange()
{
    UIKIT_ASSERT_MAIN();
    ++m_changes;
    countBranchChange();
    if (const auto& observer = changeObserver())
        observer();
}

// Unlike noteChange this leaves m_changes alone: the arrangement of the branch is different, but
// this view's own look is not.
void UIView::noteTreeChange()
{
    UIKIT_ASSERT_MAIN();
    countBranchChange();
    if (const auto& observer = changeObserver())
        observer();
}

// May be called off the main thread, where it only raises counters and returns; walking the
// superviews and calling the observer are left to the main thread. The release here pairs with the
// acquire in offThreadChangeCount, so a reader that sees the new count also sees what was written
// before it.
void UIView::setNeedsDisplay()
{
    ++m_displayRequests;
    ++m_changes;
    if (!platform::isMainThread()) {
        s_offThreadChanges.fetch_add(1, std::memory_order_release);
        return;
    }
    countBranchChange();
    if (const auto& observer = changeObserver())
        observer();
}

Rect UIView::frame() const { return frameOf(m_center, m_bounds, m_transform); }

void UIView::setFrame(Rect frame)
{
    noteChange();
    Rect old = this->frame();
    // Must come before the centre and size are written: when beginning from the current state,
    // recordChange reads the presentation frame, which falls back on the model if nothing is
    // running.
    recordChange(this, "frame", !(old == frame), old, frame);
    Size oldSize = m_bounds.size;
    // A transform's translation moves the frame off the centre; the frame
    // given is where the view is to be seen, so it reads back the same.
    m_center = Point{frame.x() + frame.width() / 2 - m_transform.tx, frame.y() + frame.height() / 2 - m_transform.ty};
    // Worked through for a translation of 30 and a frame 100 wide at x 0: the centre just stored
    // is 50 - 30 = 20, and frameOf gives 20 - 50 + 30 = 0 again.
    m_bounds.size = frame.size;
    // A plain move needs no work below, since children are placed relative to the bounds.
    if (!(oldSize == m_bounds.size)) {
        relayoutChildrenForResize(oldSize);
        setNeedsLayout();
    }
}

// The centre stays put, so a new size grows or shrinks the view around its middle: going from 100
// to 120 wide moves the left edge 10 to the left. A new origin shifts what the subviews show
// without touching their frames, as scrolling does.
void UIView::setBounds(Rect bounds)
{
    noteChange();
    Size oldSize = m_bounds.size;
    m_bounds = bounds;
    if (!(oldSize == bounds.size)) {
        relayoutChildrenForResize(oldSize);
        setNeedsLayout();
    }
}

void UIView::setCenter(Point center)
{
    Rect f = frame();
    // Going through setFrame is what makes a move inside an animation block a "frame" animation.
    setFrame(f.offsetBy(center.x - m_center.x, center.y - m_center.y));
    // Written again as given, since the way through the frame can leave a rounding error.
    m_center = center;
}

// Bounds and centre stay as they are; frame() changes because it is worked out from the transform.
void UIView::setTransform(AffineTransform transform)
{
    noteChange();
    recordChange(this, "transform", !(transform == m_transform), m_transform, transform);
    m_transform = transform;
}

void UIView::setHidden(bool hidden)
{
    noteChange();
    m_hidden = hidden;
}

void UIView::setAlpha(double alpha)
{
    noteChange();
    // Comparisons with NaN are false, so clamp would let it through into the model. The old alpha
    // is kept instead.
    if (std::isnan(alpha))
        return;
    alpha = std::clamp(alpha, 0.0, 1.0);
    recordChange(this, "opacity", alpha != m_alpha, m_alpha, alpha);
    m_alpha = alpha;
}

void UIView::setClipsToBounds(bool clips)
{
    noteChange();
    m_clipsToBounds = clips;
}

void UIView::setBackgroundColor(std::optional<Color> color)
{
    noteChange();
    m_backgroundColor = color;
    setNeedsDisplay();
}

void UIView::setContentMode(ContentMode mode)
{
    noteChange();
    m_contentMode = mode;
    setNeedsDisplay();
}

void UIView::setCornerRadius(double r)
{
    noteChange();
    // NaN becomes 0 as well as negative values: the comparison inside max is false, so it returns
    // its first argument.
    m_cornerRadius = std::max(0.0, r);
}
void UIView::setBorderWidth(double w)
{
    noteChange();
    m_borderWidth = std::max(0.0, w);
}
void UIView::setBorderColor(Color c)
{
    noteChange();
    m_borderColor = c;
}
void UIView::setGradient(std::optional<GradientLayer> g)
{
    noteChange();
    m_gradient = std::move(g);
}

void UIView::setBackgroundPattern(std::shared_ptr<const UIImage> image)
{
    m_backgroundPattern = std::move(image);
    setNeedsDisplay();
}

void UIView::setMaskView(std::shared_ptr<UIView> mask)
{
    // A view that masked itself would also own itself and never be freed.
    if (mask.get() == this)
        return;
    m_maskView = std::move(mask);
    setNeedsDisplay();
}

void UIView::addSubview(const std::shared_ptr<UIView>& view) { insertSubview(view, m_subviews.size()); }

void UIView::insertSubview(const std::shared_ptr<UIView>& view, size_t index)
{
    // The new subview is what changed, not this view's own look.
    noteTreeChange();
    // Refuses a null view, the view itself and any of its ancestors. A loop in the tree would make
    // the walks up the superviews, such as window() and countBranchChange, run for ever.
    if (!view || view.get() == this || isDescendantOf(view.get()))
        return;
    // Taking the view out of its old place drops a reference that may be the last one.
    std::shared_ptr<UIView> keep = view;
    UIWindow* oldWindow = view->window();
    if (view->m_superview == this) {
        auto it = std::find(m_subviews.begin(), m_subviews.end(), view);
        size_t at = size_t(it - m_subviews.begin());
        m_subviews.erase(it);
        // The index was counted with the view still in its old place, and erasing it moves later
        // ones down by one. With A, B, C, moving A to index 2 becomes index 1 and gives B, A, C,
        // so A still lands just before C.
        if (at < index)
            --index;
    } else {
        view->willMoveToSuperview(this);
        if (view->m_superview)
            view->removeFromSuperview();
    }
    // Indexes past the end append. This also covers addSubview, whose size was taken before any
    // removal.
    index = std::min(index, m_subviews.size());
    m_subviews.insert(m_subviews.begin() + long(index), view);
    view->m_superview = this;
    if (!view->m_constraints.empty())
        setNeedsLayout();
    // Marks made while the view was detached stopped at its old root. They are carried on to the
    // new ancestors, or a layout pass from the window would skip this branch.
    if (view->m_needsLayout || view->m_descendantNeedsLayout)
        view->markAncestorsForLayout();
    view->didMoveToSuperview();
    if (oldWindow != view->window())
        view->didMoveToWindowRecursive();
    didAddSubview(view.get());
}

void UIView::insertSubviewBelow(const std::shared_ptr<UIView>& view, const UIView* sibling)
{
    // A sibling that isn't a subview here sends the view to the back; insertSubviewAbove sends it
    // to the front in that case.
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == sibling; });
    insertSubview(view, it == m_subviews.end() ? 0 : size_t(it - m_subviews.begin()));
}

void UIView::insertSubviewAbove(const std::shared_ptr<UIView>& view, const UIView* sibling)
{
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == sibling; });
    insertSubview(view, it == m_subviews.end() ? m_subviews.size() : size_t(it - m_subviews.begin()) + 1);
}

// The end of the list is the front, where hitTest looks first. Only the order changes, so no move
// callbacks are sent and the parent link stays.
void UIView::bringSubviewToFront(const UIView* view)
{
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == view; });
    if (it == m_subviews.end())
        return;
    noteTreeChange();
    auto keep = *it;
    m_subviews.erase(it);
    m_subviews.push_back(keep);
}

void UIView::sendSubviewToBack(const UIView* view)
{
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == view; });
    if (it == m_subviews.end())
        return;
    noteTreeChange();
    auto keep = *it;
    m_subviews.erase(it);
    m_subviews.insert(m_subviews.begin(), keep);
}

void UIView::removeFromSuperview()
{
    noteTreeChange();
    UIView* parent = m_superview;
    if (!parent)
        return;
    // The responder gives up while the branch is still attached: afterwards its handlers could no
    // longer reach the window through the superviews.
    if (s_firstResponder && (s_firstResponder == this || s_firstResponder->isDescendantOf(this)))
        s_firstResponder->resignFirstResponder();
    UIWindow* oldWindow = window();
    willMoveToSuperview(nullptr);
    // Searched for only after willMoveToSuperview, because an override may have changed the
    // parent's list.
    auto it = std::find_if(parent->m_subviews.begin(), parent->m_subviews.end(),
                           [&](auto& v) { return v.get() == this; });
    std::shared_ptr<UIView> keep;
    if (it != parent->m_subviews.end()) {
        keep = *it; // alive until the callbacks below are done
        parent->m_subviews.erase(it);
    }
    m_superview = nullptr;
    didMoveToSuperview();
    if (oldWindow)
        didMoveToWindowRecursive();
}

void UIView::didMoveToWindowRecursive()
{
    didMoveToWindow();
    // Goes over a copy, since a callback may add or remove subviews. The copied pointers also keep
    // each child alive until its turn.
    auto children = m_subviews;
    for (auto& child : children)
        child->didMoveToWindowRecursive();
}

// Answers nullptr for a branch whose topmost view is not a window; a window answers itself.
UIWindow* UIView::window() const
{
    const UIView* v = this;
    while (v->m_superview)
        v = v->m_superview;
    return dynamic_cast<UIWindow*>(const_cast<UIView*>(v));
}

// A view counts as its own descendant. endEditing relies on this when the view itself is the
// responder.
bool UIView::isDescendantOf(const UIView* view) const
{
    for (const UIView* v = this; v; v = v->m_superview)
        if (v == view)
            return true;
    return false;
}

// Searches depth first, this view before its subviews and those from back to front, so the first
// match wins when tags repeat.
UIView* UIView::viewWithTag(int64_t tag)
{
    if (m_tag == tag)
        return this;
    for (auto& child : m_subviews)
        if (UIView* found = child->viewWithTag(tag))
            return found;
    return nullptr;
}

namespace {
// Maps a point of the view's bounds into its superview's bounds.
Point toSuper(const UIView& v, Point p)
{
    Rect b = v.bounds();
    // Measured from the middle of the bounds, because the transform acts around the centre. With
    // bounds (0, 50, 100, 100), centre (50, 50) and no transform, the point (10, 60) is (-40, -40)
    // from the middle and lands at (10, 10) in the superview.
    Point local{p.x - b.x() - b.width() / 2, p.y - b.y() - b.height() / 2};
    Point t = v.transform().apply(local);
    return Point{t.x + v.center().x, t.y + v.center().y};
}
Point fromSuper(const UIView& v, Point p)
{
    Rect b = v.bounds();
    // Undoes toSuper in the opposite order: centre first, then the transform, then the offset of
    // the bounds. It relies on the transform having an inverse.
    Point t = v.transform().inverted().apply(Point{p.x - v.center().x, p.y - v.center().y});
    return Point{t.x + b.x() + b.width() / 2, t.y + b.y() + b.height() / 2};
}
Point toRoot(const UIView* v, Point p)
{
    // Stops before the topmost view's own centre and transform: its bounds are the common space,
    // which for views on screen means window coordinates.
    for (; v && v->superview(); v = v->superview())
        p = toSuper(*v, p);
    return p;
}
Point fromRoot(const UIView* v, Point p)
{
    // The links lead only upwards, but the mapping has to run from the root down, so the path is
    // gathered first and walked backwards.
    std::vector<const UIView*> chain;
    for (; v && v->superview(); v = v->superview())
        chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        p = fromSuper(**it, p);
    return p;
}
} // namespace

Point UIView::convertPointTo(Point p, const UIView* view) const
{
    // Up to the root and down again, so both views must share a root for the result to mean
    // anything. A null view stands for the root's own coordinates.
    Point root = toRoot(this, p);
    return view ? fromRoot(view, root) : root;
}

Point UIView::convertPointFrom(Point p, const UIView* view) const
{
    Point root = view ? toRoot(view, p) : p;
    return fromRoot(this, root);
}

Rect UIView::convertRectTo(Rect r, const UIView* view) const
{
    Point a = convertPointTo(r.origin, view);
    Point b = convertPointTo(Point{r.maxX(), r.maxY()}, view);
    // A mirroring transform swaps the two corners; min and abs bring the origin back to the upper
    // left and keep the size positive.
    return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}

bool UIView::pointInside(Point p) const { return m_bounds.contains(p); }

// Takes p in this view's own bounds. It tests the bounds before the subviews, so a child that
// sticks out can't be hit there, then tries the frontmost child first. m_alpha is the model value:
// a view fading out to 0 stops taking touches when the fade starts, not when it ends.
UIView* UIView::hitTest(Point p)
{
    if (m_hidden || !m_userInteraction || m_alpha < 0.01 || AnimationRegistry::shared().blocksTouches(this))
        return nullptr;
    if (!pointInside(p))
        return nullptr;
    for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it) {
        Point local = fromSuper(**it, p);
        if (UIView* hit = (*it)->hitTest(local))
            return hit;
    }
    return this;
}

void UIView::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer)
{
    if (!recognizer)
        return;
    recognizer->attach(this);
    m_recognizers.push_back(recognizer);
}

void UIView::removeGestureRecognizer(const UIGestureRecognizer* recognizer)
{
    std::erase_if(m_recognizers, [&](auto& r) { return r.get() == recognizer; });
}

// By default a touch travels up until something handles it: to the view's controller if it has
// one, otherwise to the superview with the point converted to its coordinates. The other touch
// methods take the same way.
void UIView::touchesBegan(Point p)
{
    if (m_viewController)
        m_viewController->touchesBegan(p);
    else if (m_superview)
        m_superview->touchesBegan(convertPointTo(p, m_superview));
}

void UIView::touchesMoved(Point p)
{
    if (m_viewController)
        m_viewController->touchesMoved(p);
    else if (m_superview)
        m_superview->touchesMoved(convertPointTo(p, m_superview));
}

void UIView::touchesEnded(Point p)
{
    if (m_viewController)
        m_viewController->touchesEnded(p);
    else if (m_superview)
        m_superview->touchesEnded(convertPointTo(p, m_superview));
}

void UIView::touchesCancelled()
{
    if (m_viewController)
        m_viewController->touchesCancelled();
    else if (m_superview)
        m_superview->touchesCancelled();
}

UIView* UIView::currentFirstResponder() { return s_firstResponder; }
bool UIView::isKeyboardVisible() { return s_keyboardVisible; }
Rect UIView::keyboardFrame()
{
    Rect screen = mainScreenBounds();
    return s_keyboardVisible ? Rect(screen.x(), screen.maxY() - kKeyboardHeight, screen.width(), kKeyboardHeight)
                             : Rect();
}

// Returns true if the view holds the focus afterwards, including when it already had it. The old
// responder has to let go before the new one is set, and keyboard notifications are posted only if
// the keyboard isn't up already.
bool UIView::becomeFirstResponder()
{
    noteChange();
    if (!canBecomeFirstResponder())
        return false;
    if (s_firstResponder == this)
        return true;
    if (s_firstResponder) {
        UIView* old = s_firstResponder;
        // The keyboard stays up when focus moves between text inputs.
        bool keep = showsKeyboard();
        bool wasVisible = s_keyboardVisible;
        // With the flag down, the old responder's resign finds no keyboard to hide and posts
        // nothing. Restoring it afterwards also skips the show notifications below, so moving
        // between two text inputs is silent.
        if (keep)
            s_keyboardVisible = false;
        old->resignFirstResponder();
        if (keep)
            s_keyboardVisible = wasVisible;
        // The old view's override may have refused, or a handler may have given the focus to
        // another view. Either one keeps it.
        if (s_firstResponder)
            return false;
    }
    s_firstResponder = this;
    if (showsKeyboard() && !s_keyboardVisible) {
        postKeyboard("UIKeyboardWillShowNotification", true);
        // The flag flips between the two posts, so an observer asking keyboardFrame gets the old
        // state in the first and the new one in the second.
        s_keyboardVisible = true;
        postKeyboard("UIKeyboardDidShowNotification", true);
    }
    return true;
}

// Not being the responder counts as success. The pointer is cleared before the notifications, so
// observers already find no responder.
bool UIView::resignFirstResponder()
{
    noteChange();
    if (s_firstResponder != this)
        return true;
    s_firstResponder = nullptr;
    if (s_keyboardVisible) {
        postKeyboard("UIKeyboardWillHideNotification", false);
        s_keyboardVisible = false;
        postKeyboard("UIKeyboardDidHideNotification", false);
    }
    return true;
}

bool UIView::isFirstResponder() const { return s_firstResponder == this; }

bool UIView::endEditing(bool)
{
    if (s_firstResponder && s_firstResponder->isDescendantOf(this)) {
        s_firstResponder->resignFirstResponder();
        return true;
    }
    return false;
}

void UIView::addConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint)
{
    // Adding the same constraint twice has no effect, so removing it once is enough.
    if (!constraint || std::find(m_constraints.begin(), m_constraints.end(), constraint) != m_constraints.end())
        return;
    m_constraints.push_back(constraint);
    constraint->invalidate();
}

void UIView::addConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints)
{
    for (auto& c : constraints)
        addConstraint(c);
}

void UIView::removeConstraint(const NSLayoutConstraint* constraint)
{
    auto it = std::find_if(m_constraints.begin(), m_constraints.end(), [&](auto& c) { return c.get() == constraint; });
    if (it == m_constraints.end())
        return;
    // The list may hold the last reference, and the constraint is still needed for invalidate
    // after it has been taken out.
    auto keep = *it;
    m_constraints.erase(it);
    keep->invalidate();
}

void UIView::removeConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints)
{
    auto list = constraints; // may be this view's own list
    for (auto& c : list)
        removeConstraint(c.get());
}

namespace {
uint64_t s_layoutVisits = 0;
} // namespace

uint64_t UIView::layoutVisits() { return s_layoutVisits; }

void UIView::setNeedsLayout()
{
    m_needsLayout = true;
    markAncestorsForLayout();
    // A layout pending is a frame to draw: the next one lays it out.
    if (platform::isMainThread())
        if (const auto& observer = changeObserver())
            observer();
}

void UIView::markAncestorsForLayout()
{
    // Stops at the first ancestor already marked, because the marks above it were set along with
    // it. This keeps repeated requests cheap, and is why insertSubview has to pass marks on to new
    // ancestors.
    for (UIView* v = m_superview; v && !v->m_descendantNeedsLayout; v = v->m_superview)
        v->m_descendantNeedsLayout = true;
}

void UIView::layoutIfNeeded()
{
    ++s_layoutVisits;
    if (m_needsLayout) {
        // Cleared before the work, so a request made by layoutSubviews for this same view stays
        // for the next pass. Constraints are solved first, which lets layoutSubviews adjust the
        // result. Subviews it marks are still reached in this pass, since the descendant flag is
        // read only afterwards.
        m_needsLayout = false;
        LayoutConstraintSolver::solve(*this);
        layoutSubviews();
    }
    if (!m_descendantNeedsLayout)
        return;
    // Cleared first: a view asking again during the pass marks the chain
    // anew, and the next pass comes to it.
    m_descendantNeedsLayout = false;
    // A child's layout may ask a later sibling's.
    auto children = m_subviews;
    for (auto& child : children)
        if (child->m_needsLayout || child->m_descendantNeedsLayout)
            child->layoutIfNeeded();
}

void UIView::sizeToFit()
{
    Size s = sizeThatFits(Size{0, 0});
    Rect f = frame();
    setFrame(Rect(f.x(), f.y(), s.width, s.height));
}

void UIView::drawRect(cairo_t*, Rect) {}

// Called once m_bounds has its new size, with the old one passed in. Children move through
// setFrame, so the resize goes on down to their own subviews and, inside an animation block, is
// animated along with the parent's.
void UIView::relayoutChildrenForResize(Size oldSize)
{
    const double dw = m_bounds.width() - oldSize.width;
    const double dh = m_bounds.height() - oldSize.height;
    for (auto& child : m_subviews) {
        unsigned m = child->m_autoresizing;
        if (!m)
            continue;
        Rect f = child->frame();
        auto share = [](unsigned mask, unsigned lead, unsigned size, unsigned trail, double delta,
                        double& origin, double& extent) {
            int parts = ((mask & lead) ? 1 : 0) + ((mask & size) ? 1 : 0) + ((mask & trail) ? 1 : 0);
            if (!parts)
                return;
            // The change is split evenly among the flexible parts. If the parent grows by 30 and
            // the left margin and width are flexible, x and width each gain 15. A flexible
            // trailing margin counts in the split, but its share is simply left over.
            double each = delta / parts;
            if (mask & lead)
                origin += each;
            if (mask & size)
                extent += each;
        };
        double x = f.x(), w = f.width(), y = f.y(), h = f.height();
        share(m, FlexibleLeftMargin, FlexibleWidth, FlexibleRightMargin, dw, x, w);
        share(m, FlexibleTopMargin, FlexibleHeight, FlexibleBottomMargin, dh, y, h);
        child->setFrame(Rect(x, y, w, h));
    }
}

void UIView::describe(std::string&) const {}

// An empty value removes the key, so associatedObject answers nullptr for it and not a pointer to
// an empty any.
void UIView::setAssociatedObject(const std::string& key, std::any value)
{
    if (value.has_value())
        m_associated[key] = std::move(value);
    else
        m_associated.erase(key);
}

const std::any* UIView::associatedObject(const std::string& key) const
{
    // The pointer leads into this view's own store; don't hold it past a change to that key or the
    // end of the view.
    auto it = m_associated.find(key);
    return it == m_associated.end() ? nullptr : &it->second;
}

namespace {

// The rotation and the two scales of a transform without shear, and back.
struct Parts {
    double sx, sy, angle;
};
Parts partsOf(const AffineTransform& t)
{
    // The scale along x is the length of (a, b), and the determinant gives the other with its
    // sign, so mirroring shows as a negative sy. For a 0, b 2, c -3, d 0: sx is 2, the determinant
    // 6, sy 3 and the angle a quarter turn. If sx is 0, the length of (c, d) is used to avoid
    // dividing by zero.
    const double sx = std::hypot(t.a, t.b);
    const double det = t.a * t.d - t.b * t.c;
    return Parts{sx, sx > 0 ? det / sx : std::hypot(t.c, t.d), std::atan2(t.b, t.a)};
}
AffineTransform fromParts(const Parts& p, double tx, double ty)
{
    AffineTransform t = AffineTransform::scale(p.sx, p.sy).concat(AffineTransform::rotation(p.angle));
    // Written in afterwards, so neither scale nor rotation alters the translation.
    t.tx = tx;
    t.ty = ty;
    return t;
}

std::optional<AnimationValue> sampled(const UIView* view, const char* keyPath)
{
    // Empty when nothing is running for the key path, which callers take as a sign to use the
    // model value.
    auto s = AnimationRegistry::shared().sample(view, keyPath);
    if (!s)
        return std::nullopt;
    return s->animation->valueAt(s->progress);
}

} // namespace

Rect UIView::presentationFrame() const
{
    // Around the transform on screen, which a running animation moves away
    // from the model's.
    Rect f = frameOf(m_center, m_bounds, presentationTransform());
    if (auto v = sampled(this, "frame"))
        f = v->rect();
    // Applied after "frame", so when both run the position decides the middle and the frame
    // animation still gives the size.
    if (auto v = sampled(this, "position")) {
        const Point p = v->point();
        f = Rect(p.x - f.width() / 2, p.y - f.height() / 2, f.width(), f.height());
    }
    return f;
}

double UIView::presentationAlpha() const
{
    // Clamped because an animation's own values aren't held to 0 to 1 as setAlpha's are.
    auto v = sampled(this, "opacity");
    return v ? std::clamp(v->number(), 0.0, 1.0) : m_alpha;
}

AffineTransform UIView::presentationTransform() const
{
    AffineTransform t = m_transform;
    if (auto v = sampled(this, "transform"))
        t = v->transform();
    auto scale = sampled(this, "transform.scale");
    auto angle = sampled(this, "transform.rotation.z");
    // Returned whole when neither runs, since splitting into parts and rebuilding would lose any
    // shear.
    if (!scale && !angle)
        return t;
    Parts parts = partsOf(t);
    // One animated number sets both axes, replacing whatever separate scales the transform had.
    if (scale)
        parts.sx = parts.sy = scale->number();
    if (angle)
        parts.angle = angle->number();
    return fromParts(parts, t.tx, t.ty);
}

std::optional<AnimationValue> UIView::modelValue(const std::string& keyPath) const
{
    if (keyPath == "position")
        return AnimationValue(m_center);
    if (keyPath == "frame")
        return AnimationValue(frame());
    if (keyPath == "bounds")
        return AnimationValue(m_bounds);
    if (keyPath == "opacity")
        return AnimationValue(m_alpha);
    if (keyPath == "transform")
        return AnimationValue(m_transform);
    // A single number stands for the scale, and it is the one along x even when the axes differ.
    if (keyPath == "transform.scale")
        return AnimationValue(partsOf(m_transform).sx);
    if (keyPath == "transform.rotation.z")
        return AnimationValue(partsOf(m_transform).angle);
    return std::nullopt;
}

std::optional<AnimationValue> UIView::presentationValue(const std::string& keyPath) const
{
    if (keyPath == "frame")
        return AnimationValue(presentationFrame());
    if (keyPath == "position") {
        // Taken from the frame on screen, so the position also follows a running "frame"
        // animation.
        const Rect f = presentationFrame();
        return AnimationValue(Point{f.midX(), f.midY()});
    }
    if (keyPath == "opacity")
        return AnimationValue(presentationAlpha());
    if (keyPath == "transform")
        return AnimationValue(presentationTransform());
    // An animated scale or angle is answered as animated (an angle past a
    // full turn included); otherwise from the transform shown.
    if (auto v = sampled(this, keyPath.c_str()))
        return v;
    if (keyPath == "transform.scale")
        return AnimationValue(partsOf(presentationTransform()).sx);
    if (keyPath == "transform.rotation.z")
        return AnimationValue(partsOf(presentationTransform()).angle);
    return modelValue(keyPath);
}

void UIView::animate(double duration, const std::function<void()>& animations,
                     std::function<void(bool)> completion)
{
    animate(duration, 0, 0, animations, std::move(completion));
}

void UIView::animate(double duration, double delay, const std::function<void()>& changes,
                     std::function<void(bool)> completion)
{
    animate(duration, delay, 0, changes, std::move(completion));
}

void UIView::animate(double duration, double delay, unsigned options, const std::function<void()>& changes,
                     std::function<void(bool)> completion)
{
    UIKIT_ASSERT_MAIN();
    auto group = std::make_shared<AnimationRegistry::Group>();
    group->completion = std::move(completion);
    // With animations off the changes apply directly, but the completion is still scheduled, so
    // code waiting for it goes on.
    if (!s_animationsEnabled) {
        performWithoutAnimation(changes);
        AnimationRegistry::shared().scheduleCompletion(group, 0);
        return;
    }
    // The whole recording is saved and put back, so a nested block has its own timing and group,
    // and the outer block carries on with its own afterwards.
    Recording saved = s_recording;
    s_recording.depth += 1;
    // Negative, infinite and NaN times all become 0, so no such value reaches the sum below.
    s_recording.duration = std::isfinite(duration) ? std::max(0.0, duration) : 0;
    s_recording.delay = std::isfinite(delay) ? std::max(0.0, delay) : 0;
    s_recording.options = options;
    s_recording.group = group;
    s_recording.recorded = false;
    if (changes)
        changes();
    // Read before the restore on the next lines overwrites them.
    const bool recorded = s_recording.recorded;
    const double once = s_recording.duration;
    const double begin = s_recording.delay;
    s_recording = saved;
    // Milliseconds as the clock counts them, so the completion comes with
    // the animations' end and not a rounding before it.
    double total = begin + once * ((options & AnimationOptionAutoreverse) ? 2 : 1);
    // A delay of 0.5 and a duration of 0.25 with autoreverse total 0.5 + 0.25 * 2 = 1.0. Repeating
    // puts the completion off for ever, but only if a change was recorded; otherwise it still
    // comes after that total.
    if (recorded && (options & AnimationOptionRepeat) && once > 0)
        total = CAAnimation::forever;
    AnimationRegistry::shared().scheduleCompletion(group, total);
}

// A counter and not a flag, so nested calls work. An animate block started inside doesn't reset
// it, and its changes stay unanimated too.
void UIView::performWithoutAnimation(const std::function<void()>& changes)
{
    ++s_recording.suppressed;
    if (changes)
        changes();
    --s_recording.suppressed;
}

void UIView::setAnimationsEnabled(bool enabled) { s_animationsEnabled = enabled; }
bool UIView::areAnimationsEnabled() { return s_animationsEnabled; }

size_t UIView::runningAnimationCount() { return AnimationRegistry::shared().runningCount(); }

void UIView::addAnimation(const std::shared_ptr<const CAAnimation>& animation, const std::string& key)
{
    UIKIT_ASSERT_MAIN();
    if (!animation)
        return;
    // Works on a copy, so filling in missing ends below doesn't alter the caller's animation,
    // which can be added to other views.
    std::shared_ptr<CAAnimation> own = animation->copy();
    if (auto* basic = dynamic_cast<CABasicAnimation*>(own.get())) {
        // A missing start is what is on screen now and a missing end is the model value. The model
        // itself isn't changed here: to have the view stay at the end value, set the property as
        // well.
        if (!basic->fromValue())
            basic->setFromValue(presentationValue(own->keyPath()));
        if (!basic->toValue())
            basic->setToValue(modelValue(own->keyPath()));
    }
    auto group = std::make_shared<AnimationRegistry::Group>();
    group->completion = own->completion();
    const double end = own->beginTime() + own->activeDuration();
    AnimationRegistry::shared().add(this, own, key, group, false, false);
    AnimationRegistry::shared().scheduleCompletion(group, end);
}

const CAAnimation* UIView::animationForKey(const std::string& key) const
{
    return AnimationRegistry::shared().animationForKey(this, key);
}

std::vector<std::string> UIView::animationKeys() const { return AnimationRegistry::shared().keys(this); }

void UIView::removeAnimation(const std::string& key) { AnimationRegistry::shared().remove(this, key); }

void UIView::removeAllAnimations() { AnimationRegistry::shared().removeAll(this); }

} // namespace ui
