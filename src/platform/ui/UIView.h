// A rectangle of the screen: a node of the view tree with its geometry
// (center, bounds, transform), look (background, alpha, corner radius,
// border, shadow, clipping) and tag. Drawing, hit-testing and the tree dump
// walk it; block animations change the model value at once and record the
// change, so a presentation value can be asked mid-flight and completions
// fire on the main loop's clock. Main thread only.
#pragma once

#include "platform/ui/CAAnimation.h"
#include "platform/ui/SharedSelf.h"
#include "platform/ui/UIKitBase.h"

#include <any>
#include <concepts>
#include <cstdint>
#include <map>
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace ui {

class NSLayoutConstraint;
class UIGestureRecognizer;
class UIImage;
class UIViewController;
class UIWindow;

// Options of block animations, as the platform's bit mask: the curve sits in
// bits 16 and 17 (ease in and out unless given).
enum AnimationOptions : unsigned { AnimationOptionAllowUserInteraction = 1 << 1,
                                   AnimationOptionBeginFromCurrentState = 1 << 2, AnimationOptionRepeat = 1 << 3,
                                   AnimationOptionAutoreverse = 1 << 4, AnimationOptionCurveEaseInOut = 0 << 16,
                                   AnimationOptionCurveEaseIn = 1 << 16, AnimationOptionCurveEaseOut = 2 << 16,
                                   AnimationOptionCurveLinear = 3 << 16 };

// The colours of a gradient backing (the platform's gradient layer).
struct GradientLayer {
    std::vector<Color> colors;
    std::vector<double> locations; // empty: evenly spread
    Point startPoint{0.5, 0};      // unit coordinates of the bounds
    Point endPoint{0.5, 1};
};

class UIView : public SharedSelf<UIView> {
public:
    UIView();
    explicit UIView(Rect frame);
    virtual ~UIView();
    UIView(const UIView&) = delete;
    UIView& operator=(const UIView&) = delete;

    // The class name dumpTree shows.
    virtual std::string className() const { return "UIView"; }

    // Geometry. The frame is derived from center, bounds and transform.
    Rect frame() const;
    virtual void setFrame(Rect frame);
    Rect bounds() const { return m_bounds; }
    void setBounds(Rect bounds);
    Point center() const { return m_center; }
    void setCenter(Point center);
    AffineTransform transform() const { return m_transform; }
    void setTransform(AffineTransform transform);

    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    double alpha() const { return m_alpha; }
    void setAlpha(double alpha);
    bool clipsToBounds() const { return m_clipsToBounds; }
    void setClipsToBounds(bool clips);
    const std::optional<Color>& backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(std::optional<Color> color);
    bool isOpaque() const { return m_opaque; }
    void setOpaque(bool opaque) { m_opaque = opaque; }
    int64_t tag() const { return m_tag; }
    void setTag(int64_t tag) { m_tag = tag; }
    bool isUserInteractionEnabled() const { return m_userInteraction; }
    void setUserInteractionEnabled(bool on) { m_userInteraction = on; }
    // A view that takes its touches alone; containers that hand their touches
    // on to such subviews ask for it.
    bool isExclusiveTouch() const { return m_exclusiveTouch; }
    void setExclusiveTouch(bool on) { m_exclusiveTouch = on; }
    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode mode);
    unsigned autoresizingMask() const { return m_autoresizing; }
    void setAutoresizingMask(unsigned mask) { m_autoresizing = mask; }

    // Layer look.
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double r);
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double w);
    Color borderColor() const { return m_borderColor; }
    void setBorderColor(Color c);
    Color shadowColor() const { return m_shadowColor; }
    void setShadowColor(Color c) { m_shadowColor = c; noteChange(); }
    Size shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(Size s) { m_shadowOffset = s; noteChange(); }
    double shadowOpacity() const { return m_shadowOpacity; }
    void setShadowOpacity(double o) { m_shadowOpacity = o; noteChange(); }
    double shadowRadius() const { return m_shadowRadius; }
    void setShadowRadius(double r) { m_shadowRadius = r; noteChange(); }
    const std::optional<GradientLayer>& gradient() const { return m_gradient; }
    void setGradient(std::optional<GradientLayer> g);
    // A picture tiled over the background from the view's top-left corner
    // (the platform's pattern-image colour); drawn over the background colour.
    const std::shared_ptr<const UIImage>& backgroundPattern() const { return m_backgroundPattern; }
    void setBackgroundPattern(std::shared_ptr<const UIImage> image);
    // Only where the mask view (in this view's bounds coordinates, any view:
    // a gradient, a picture, a shape) is opaque is this view drawn.
    const std::shared_ptr<UIView>& maskView() const { return m_maskView; }
    void setMaskView(std::shared_ptr<UIView> mask);

    // Tree.
    UIView* superview() const { return m_superview; }
    const std::vector<std::shared_ptr<UIView>>& subviews() const { return m_subviews; }
    void addSubview(const std::shared_ptr<UIView>& view);
    void insertSubview(const std::shared_ptr<UIView>& view, size_t index);
    void insertSubviewBelow(const std::shared_ptr<UIView>& view, const UIView* sibling);
    void insertSubviewAbove(const std::shared_ptr<UIView>& view, const UIView* sibling);
    void bringSubviewToFront(const UIView* view);
    void sendSubviewToBack(const UIView* view);
    void removeFromSuperview();
    UIWindow* window() const;
    bool isDescendantOf(const UIView* view) const;
    // This view or the first descendant (depth first, in order) with the tag.
    UIView* viewWithTag(int64_t tag);
    template <typename T> T* as() { return dynamic_cast<T*>(this); }

    // The controller whose view this is (the next responder), when any.
    UIViewController* viewController() const { return m_viewController; }
    void setViewController(UIViewController* controller) { m_viewController = controller; }

    // Coordinates: a point in this view's bounds to or from another view's
    // (nullptr: the window's, that is screen coordinates).
    Point convertPointTo(Point p, const UIView* view) const;
    Point convertPointFrom(Point p, const UIView* view) const;
    Rect convertRectTo(Rect r, const UIView* view) const;

    // Hit-testing: the deepest visible, interactive view under the point.
    virtual UIView* hitTest(Point p);
    virtual bool pointInside(Point p) const;

    void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    void removeGestureRecognizer(const UIGestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return m_recognizers; }
    // Whether a recogniser of an ancestor may take this view's touches.
    virtual bool gestureRecognizerShouldBegin(const UIGestureRecognizer&) const { return true; }

    // Touches, in this view's coordinates. A view that does not handle them
    // passes them on to its superview (the next responder).
    virtual void touchesBegan(Point p);
    virtual void touchesMoved(Point p);
    virtual void touchesEnded(Point p);
    virtual void touchesCancelled();

    // First responder (text input).
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    static UIView* currentFirstResponder();
    // Text inputs raise the keyboard while they are first responder.
    virtual bool showsKeyboard() const { return false; }
    static bool isKeyboardVisible();
    // The keyboard's frame on the main screen while it is up.
    static Rect keyboardFrame();
    // Resigns the first responder inside this view; answers whether one was.
    bool endEditing(bool force);

    // Layout constraints this view holds (it is a common ancestor of their
    // views, or the view itself for its own size); solved into the frames of
    // a view's subviews before its layoutSubviews.
    void addConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint);
    void addConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);
    void removeConstraint(const NSLayoutConstraint* constraint);
    void removeConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);
    const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints() const { return m_constraints; }

    // Layout.
    virtual void layoutSubviews() {}
    void setNeedsLayout();
    // Lays out this view when it asked, then the branches below it that hold
    // a view that asked, and no other.
    void layoutIfNeeded();
    // Views layout passes looked at, over the program's life (for tests: a
    // pass leaves alone the branches where no view asked).
    static uint64_t layoutVisits();
    virtual Size sizeThatFits(Size size) const { return size.width == 0 && size.height == 0 ? bounds().size : size; }
    void sizeToFit();

    // Drawing: draws the content in the view's bounds coordinates; the
    // background, border and subviews are drawn around it.
    virtual void drawRect(cairo_t* cr, Rect rect);
    void setNeedsDisplay();
    int displayRequests() const { return m_displayRequests; }
    // Counts every change of what the view looks like (geometry, look,
    // content, place in the tree), so a screen that redraws only what
    // changed can tell this view apart from the one it last drew.
    uint64_t changeCount() const { return m_changes; }
    // A number no other view of the program's life has: a view made at the
    // address of one gone is told apart from it.
    uint64_t serial() const { return m_serial; }
    // Counts the changes of this view and of every view below it (their
    // place in the tree included), so a screen can pass over a branch that
    // stayed as it was drawn.
    uint64_t branchChangeCount() const { return m_branchChanges; }
    // Counts changes noted off the main thread, which no branch counts.
    static uint64_t offThreadChangeCount();
    // Whether drawRect covers the whole bounds with opaque pixels, so that
    // what lies under the view need not be drawn at all.
    virtual bool drawsOpaqueContent() const { return false; }
    // How far past the bounds drawRect may paint (a bar's background under
    // the status bar, text pushed out by a negative inset): a screen that
    // redraws only what changed redraws that much around the view, or it
    // leaves the old pixels there.
    virtual EdgeInsets drawingOutsets() const { return {}; }
    // What drawRect paints over the background. A translucent view that
    // paints one layer with nothing over it is faded as that layer is
    // painted, with no offscreen group: a view of its background alone, or
    // one whose picture drawFaded paints (on no background of its own). A
    // class whose drawRect paints anything else says More.
    enum class ContentLayer { None, Picture, More };
    virtual ContentLayer contentLayer() const { return ContentLayer::None; }
    // The Picture layer, faded by alpha.
    virtual void drawFaded(cairo_t*, double /*alpha*/) const {}
    // Runs on every change a view notes (the window that shows the tree
    // makes sure a frame follows); one observer, nothing to clear it.
    static void setChangeObserver(std::function<void()> observer);

    // The set-up a view does both when made in code and from an interface file.
    virtual void awakeFromNib() {}
    virtual void willMoveToSuperview(UIView*) {}
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}
    // A subview was put in (any insert or add, a new one or one moved to
    // another place among its siblings), after it has moved.
    virtual void didAddSubview(UIView*) {}

    // Values other code stores on the view under a key (the platform's
    // associated objects); they live as long as the view.
    void setAssociatedObject(const std::string& key, std::any value);
    const std::any* associatedObject(const std::string& key) const;

    // What dumpTree adds after the geometry: text, image name, state.
    virtual void describe(std::string& out) const;

    // Presentation values: the model value, or where a running animation has
    // it on the main loop's clock now.
    Rect presentationFrame() const;
    double presentationAlpha() const;
    AffineTransform presentationTransform() const;
    // Any animatable key path ("position", "opacity", "transform.scale",
    // "transform.rotation.z", "strokeEnd", ...): nothing for one the view
    // does not have.
    std::optional<AnimationValue> presentationValue(const std::string& keyPath) const;
    virtual std::optional<AnimationValue> modelValue(const std::string& keyPath) const;

    // Block animations. Property changes made inside animations (frame,
    // centre, alpha, transform) are applied at once and animated from their
    // old values (from what is on screen with BeginFromCurrentState); a new
    // animation of a property replaces a running one. completion(finished)
    // runs on the main loop after delay + duration (on the next turn of the
    // loop for a zero duration, or with animations off), with false when an
    // animation of the block was removed or replaced first. Unless
    // AllowUserInteraction is given, the animated views take no touches
    // meanwhile; with Repeat the animations run until removed.
    static void animate(double duration, const std::function<void()>& animations,
                        std::function<void(bool)> completion = {});
    static void animate(double duration, double delay, const std::function<void()>& animations,
                        std::function<void(bool)> completion = {});
    static void animate(double duration, double delay, unsigned options, const std::function<void()>& animations,
                        std::function<void(bool)> completion = {});
    // Runs changes without recording animations (inside an animation block too).
    static void performWithoutAnimation(const std::function<void()>& changes);
    // Off: animation blocks apply their changes at once (the platform's
    // global switch; animations added to a view still run).
    static void setAnimationsEnabled(bool enabled);
    static bool areAnimationsEnabled();
    // Animations not yet finished, over all views.
    static size_t runningAnimationCount();

    // Explicit animations: a copy runs under key (an empty key never
    // replaces another). A basic animation without a from value starts from
    // the presentation value, without a to value it ends at the model value.
    void addAnimation(const std::shared_ptr<const CAAnimation>& animation, const std::string& key = {});
    const CAAnimation* animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    // Drops the animation under key (its completion runs with false).
    void removeAnimation(const std::string& key);
    // Drops this view's running animations (their completions run with false).
    void removeAllAnimations();

protected:
    void noteChange();
    // Sets a member drawRect reads: a new value asks for the view to be
    // drawn again, so no screen that redraws only what changed keeps the
    // old look.
    template <class T, class U>
    void setDrawn(T& member, U&& value)
    {
        if constexpr (std::equality_comparable<T>) {
            if (member == value)
                return;
        }
        member = std::forward<U>(value);
        setNeedsDisplay();
    }
    // A subview came, went or moved in the order: the window is told, this
    // view's own drawing is as it was.
    void noteTreeChange();

private:
    friend class UIViewAnimationRecorder;
    void relayoutChildrenForResize(Size oldSize);
    // Marks the superview chain as far as a view already marked (whose
    // ancestors are marked too).
    void markAncestorsForLayout();
    void countBranchChange();
    void didMoveToWindowRecursive();

    Point m_center;
    Rect m_bounds;
    AffineTransform m_transform;
    bool m_hidden = false;
    double m_alpha = 1;
    bool m_clipsToBounds = false;
    bool m_opaque = true;
    std::optional<Color> m_backgroundColor;
    int64_t m_tag = 0;
    bool m_userInteraction = true;
    bool m_exclusiveTouch = false;
    ContentMode m_contentMode = ContentMode::ScaleToFill;
    unsigned m_autoresizing = 0;
    double m_cornerRadius = 0;
    double m_borderWidth = 0;
    Color m_borderColor = blackColor();
    Color m_shadowColor = blackColor();
    Size m_shadowOffset{0, -3};
    double m_shadowOpacity = 0;
    double m_shadowRadius = 3;
    std::optional<GradientLayer> m_gradient;
    std::shared_ptr<const UIImage> m_backgroundPattern;
    std::shared_ptr<UIView> m_maskView;
    UIView* m_superview = nullptr;
    std::vector<std::shared_ptr<UIView>> m_subviews;
    std::vector<std::shared_ptr<UIGestureRecognizer>> m_recognizers;
    std::vector<std::shared_ptr<NSLayoutConstraint>> m_constraints;
    UIViewController* m_viewController = nullptr;
    std::map<std::string, std::any> m_associated;
    bool m_needsLayout = true;
    // Some view below this one needs layout; set up the superview chain, so
    // a pass walks only the branches that hold one.
    bool m_descendantNeedsLayout = false;
    int m_displayRequests = 0;
    uint64_t m_changes = 0;
    uint64_t m_branchChanges = 0;
    const uint64_t m_serial;
};

using UIViewPtr = std::shared_ptr<UIView>;

// Makes a view (or any kit object) and runs its set-up.
template <typename T, typename... Args> std::shared_ptr<T> make(Args&&... args)
{
    return std::make_shared<T>(std::forward<Args>(args)...);
}

} // namespace ui
