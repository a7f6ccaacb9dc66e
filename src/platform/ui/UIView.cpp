#include "platform/ui/UIView.h"

#include "platform/NotificationCenter.h"
#include "platform/ui/LayoutConstraintSolver.h"
#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

Rect s_mainScreen(0, 0, 375, 667);

UIView* s_firstResponder = nullptr;
bool s_keyboardVisible = false;
constexpr double kKeyboardHeight = 216;

enum class Prop { Frame, Alpha, Transform };

struct Animation {
    UIView* view = nullptr;
    Prop prop = Prop::Frame;
    Rect fromFrame, toFrame;
    double fromAlpha = 0, toAlpha = 0;
    AffineTransform fromTransform, toTransform;
    int64_t start = 0;
    int64_t delay = 0;
    int64_t duration = 0;
};

std::vector<Animation>& animations()
{
    static std::vector<Animation> list;
    return list;
}

struct Recording {
    int depth = 0;
    int suppressed = 0;
    int64_t delay = 0;
    int64_t duration = 0;
};
Recording s_recording;

int64_t nowMs() { return platform::MainLoop::main().now().count(); }

void pruneFinished()
{
    const int64_t now = nowMs();
    auto& list = animations();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const Animation& a) { return now >= a.start + a.delay + a.duration; }),
               list.end());
}

double progressOf(const Animation& a)
{
    if (a.duration <= 0)
        return 1;
    double t = double(nowMs() - a.start - a.delay) / double(a.duration);
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t); // ease in and out
}

double mix(double a, double b, double t) { return a + (b - a) * t; }

const Animation* running(const UIView* view, Prop prop)
{
    pruneFinished();
    for (const auto& a : animations())
        if (a.view == view && a.prop == prop)
            return &a;
    return nullptr;
}

bool recordingNow() { return s_recording.depth > 0 && s_recording.suppressed == 0; }

void record(Animation a)
{
    auto& list = animations();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const Animation& o) { return o.view == a.view && o.prop == a.prop; }),
               list.end());
    a.start = nowMs();
    a.delay = s_recording.delay;
    a.duration = s_recording.duration;
    list.push_back(a);
}

// A change of one animatable value inside an animation block: it runs from
// what is on screen now to the new value. fill sets the two ends.
template <class Fill> void recordChange(UIView* view, Prop prop, bool changed, Fill fill)
{
    if (!recordingNow() || !changed)
        return;
    Animation a;
    a.view = view;
    a.prop = prop;
    fill(a);
    record(a);
}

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

Rect mainScreenBounds() { return s_mainScreen; }
void setMainScreenBounds(Rect bounds) { s_mainScreen = bounds; }

UIView::UIView() = default;

UIView::UIView(Rect frame)
{
    m_bounds = Rect(0, 0, frame.width(), frame.height());
    m_center = Point{frame.midX(), frame.midY()};
}

UIView::~UIView()
{
    if (s_firstResponder == this) {
        // The keyboard goes with the input it served.
        s_firstResponder = nullptr;
        s_keyboardVisible = false;
    }
    auto& list = animations();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Animation& a) { return a.view == this; }),
               list.end());
    for (auto& child : m_subviews)
        child->m_superview = nullptr;
}

void UIView::noteChange() { UIKIT_ASSERT_MAIN(); }

Rect UIView::frame() const { return frameOf(m_center, m_bounds, m_transform); }

void UIView::setFrame(Rect frame)
{
    noteChange();
    Rect old = this->frame();
    recordChange(this, Prop::Frame, !(old == frame), [&](Animation& a) {
        a.fromFrame = presentationFrame();
        a.toFrame = frame;
    });
    Size oldSize = m_bounds.size;
    m_center = Point{frame.x() + frame.width() / 2, frame.y() + frame.height() / 2};
    m_bounds.size = frame.size;
    if (!(oldSize == m_bounds.size)) {
        relayoutChildrenForResize(oldSize);
        m_needsLayout = true;
    }
}

void UIView::setBounds(Rect bounds)
{
    noteChange();
    Size oldSize = m_bounds.size;
    m_bounds = bounds;
    if (!(oldSize == bounds.size)) {
        relayoutChildrenForResize(oldSize);
        m_needsLayout = true;
    }
}

void UIView::setCenter(Point center)
{
    Rect f = frame();
    setFrame(f.offsetBy(center.x - m_center.x, center.y - m_center.y));
    m_center = center;
}

void UIView::setTransform(AffineTransform transform)
{
    noteChange();
    recordChange(this, Prop::Transform, !(transform == m_transform), [&](Animation& a) {
        a.fromTransform = presentationTransform();
        a.toTransform = transform;
    });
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
    if (std::isnan(alpha))
        return;
    alpha = std::clamp(alpha, 0.0, 1.0);
    recordChange(this, Prop::Alpha, alpha != m_alpha, [&](Animation& a) {
        a.fromAlpha = presentationAlpha();
        a.toAlpha = alpha;
    });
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
    m_contentMode = mode;
    setNeedsDisplay();
}

void UIView::setCornerRadius(double r) { m_cornerRadius = std::max(0.0, r); }
void UIView::setBorderWidth(double w) { m_borderWidth = std::max(0.0, w); }
void UIView::setBorderColor(Color c) { m_borderColor = c; }
void UIView::setGradient(std::optional<GradientLayer> g) { m_gradient = std::move(g); }

void UIView::addSubview(const std::shared_ptr<UIView>& view) { insertSubview(view, m_subviews.size()); }

void UIView::insertSubview(const std::shared_ptr<UIView>& view, size_t index)
{
    noteChange();
    if (!view || view.get() == this || isDescendantOf(view.get()))
        return;
    std::shared_ptr<UIView> keep = view;
    UIWindow* oldWindow = view->window();
    if (view->m_superview == this) {
        auto it = std::find(m_subviews.begin(), m_subviews.end(), view);
        size_t at = size_t(it - m_subviews.begin());
        m_subviews.erase(it);
        if (at < index)
            --index;
    } else {
        view->willMoveToSuperview(this);
        if (view->m_superview)
            view->removeFromSuperview();
    }
    index = std::min(index, m_subviews.size());
    m_subviews.insert(m_subviews.begin() + long(index), view);
    view->m_superview = this;
    if (!view->m_constraints.empty())
        m_needsLayout = true;
    view->didMoveToSuperview();
    if (oldWindow != view->window())
        view->didMoveToWindowRecursive();
}

void UIView::insertSubviewBelow(const std::shared_ptr<UIView>& view, const UIView* sibling)
{
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == sibling; });
    insertSubview(view, it == m_subviews.end() ? 0 : size_t(it - m_subviews.begin()));
}

void UIView::insertSubviewAbove(const std::shared_ptr<UIView>& view, const UIView* sibling)
{
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == sibling; });
    insertSubview(view, it == m_subviews.end() ? m_subviews.size() : size_t(it - m_subviews.begin()) + 1);
}

void UIView::bringSubviewToFront(const UIView* view)
{
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == view; });
    if (it == m_subviews.end())
        return;
    auto keep = *it;
    m_subviews.erase(it);
    m_subviews.push_back(keep);
}

void UIView::sendSubviewToBack(const UIView* view)
{
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == view; });
    if (it == m_subviews.end())
        return;
    auto keep = *it;
    m_subviews.erase(it);
    m_subviews.insert(m_subviews.begin(), keep);
}

void UIView::removeFromSuperview()
{
    noteChange();
    UIView* parent = m_superview;
    if (!parent)
        return;
    if (s_firstResponder && (s_firstResponder == this || s_firstResponder->isDescendantOf(this)))
        s_firstResponder->resignFirstResponder();
    UIWindow* oldWindow = window();
    willMoveToSuperview(nullptr);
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
    auto children = m_subviews;
    for (auto& child : children)
        child->didMoveToWindowRecursive();
}

UIWindow* UIView::window() const
{
    const UIView* v = this;
    while (v->m_superview)
        v = v->m_superview;
    return dynamic_cast<UIWindow*>(const_cast<UIView*>(v));
}

bool UIView::isDescendantOf(const UIView* view) const
{
    for (const UIView* v = this; v; v = v->m_superview)
        if (v == view)
            return true;
    return false;
}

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
    Point local{p.x - b.x() - b.width() / 2, p.y - b.y() - b.height() / 2};
    Point t = v.transform().apply(local);
    return Point{t.x + v.center().x, t.y + v.center().y};
}
Point fromSuper(const UIView& v, Point p)
{
    Rect b = v.bounds();
    Point t = v.transform().inverted().apply(Point{p.x - v.center().x, p.y - v.center().y});
    return Point{t.x + b.x() + b.width() / 2, t.y + b.y() + b.height() / 2};
}
Point toRoot(const UIView* v, Point p)
{
    for (; v && v->superview(); v = v->superview())
        p = toSuper(*v, p);
    return p;
}
Point fromRoot(const UIView* v, Point p)
{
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
    return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}

bool UIView::pointInside(Point p) const { return m_bounds.contains(p); }

UIView* UIView::hitTest(Point p)
{
    if (m_hidden || !m_userInteraction || m_alpha < 0.01)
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
        if (keep)
            s_keyboardVisible = false;
        old->resignFirstResponder();
        if (keep)
            s_keyboardVisible = wasVisible;
        if (s_firstResponder)
            return false;
    }
    s_firstResponder = this;
    if (showsKeyboard() && !s_keyboardVisible) {
        postKeyboard("UIKeyboardWillShowNotification", true);
        s_keyboardVisible = true;
        postKeyboard("UIKeyboardDidShowNotification", true);
    }
    return true;
}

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

void UIView::layoutIfNeeded()
{
    if (m_needsLayout) {
        m_needsLayout = false;
        LayoutConstraintSolver::solve(*this);
        layoutSubviews();
    }
    auto children = m_subviews;
    for (auto& child : children)
        child->layoutIfNeeded();
}

void UIView::sizeToFit()
{
    Size s = sizeThatFits(Size{0, 0});
    Rect f = frame();
    setFrame(Rect(f.x(), f.y(), s.width, s.height));
}

void UIView::drawRect(cairo_t*, Rect) {}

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

void UIView::setAssociatedObject(const std::string& key, std::any value)
{
    if (value.has_value())
        m_associated[key] = std::move(value);
    else
        m_associated.erase(key);
}

const std::any* UIView::associatedObject(const std::string& key) const
{
    auto it = m_associated.find(key);
    return it == m_associated.end() ? nullptr : &it->second;
}

Rect UIView::presentationFrame() const
{
    const Animation* a = running(this, Prop::Frame);
    if (!a)
        return frame();
    double t = progressOf(*a);
    return Rect(mix(a->fromFrame.x(), a->toFrame.x(), t), mix(a->fromFrame.y(), a->toFrame.y(), t),
                mix(a->fromFrame.width(), a->toFrame.width(), t), mix(a->fromFrame.height(), a->toFrame.height(), t));
}

double UIView::presentationAlpha() const
{
    const Animation* a = running(this, Prop::Alpha);
    return a ? mix(a->fromAlpha, a->toAlpha, progressOf(*a)) : m_alpha;
}

AffineTransform UIView::presentationTransform() const
{
    const Animation* a = running(this, Prop::Transform);
    if (!a)
        return m_transform;
    double t = progressOf(*a);
    const auto& f = a->fromTransform;
    const auto& g = a->toTransform;
    return AffineTransform{mix(f.a, g.a, t), mix(f.b, g.b, t), mix(f.c, g.c, t),
                           mix(f.d, g.d, t), mix(f.tx, g.tx, t), mix(f.ty, g.ty, t)};
}

void UIView::animate(double duration, const std::function<void()>& animations,
                     std::function<void(bool)> completion)
{
    animate(duration, 0, animations, std::move(completion));
}

void UIView::animate(double duration, double delay, const std::function<void()>& changes,
                     std::function<void(bool)> completion)
{
    UIKIT_ASSERT_MAIN();
    Recording saved = s_recording;
    s_recording.depth += 1;
    s_recording.duration = std::isfinite(duration) ? std::max<int64_t>(0, std::llround(duration * 1000)) : 0;
    s_recording.delay = std::isfinite(delay) ? std::max<int64_t>(0, std::llround(delay * 1000)) : 0;
    const int64_t total = s_recording.duration + s_recording.delay;
    if (changes)
        changes();
    s_recording = saved;
    if (completion)
        platform::MainLoop::main().postDelayed(std::chrono::milliseconds(total),
                                               [completion = std::move(completion)] { completion(true); });
}

void UIView::performWithoutAnimation(const std::function<void()>& changes)
{
    ++s_recording.suppressed;
    if (changes)
        changes();
    --s_recording.suppressed;
}

size_t UIView::runningAnimationCount()
{
    pruneFinished();
    return animations().size();
}

void UIView::removeAllAnimations()
{
    auto& list = animations();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Animation& a) { return a.view == this; }),
               list.end());
}

} // namespace ui
