/*
 * Showing builds a fresh alert-level window, puts the popup into its root view and animates the
 * popup together with the window's dim; dismissal runs the other way and ends by releasing that
 * window. The shown flag gates both directions and the keyboard moves, so a second showing, a
 * second dismissal or a late keyboard notice changes nothing. Entrance, rest and slide-out ask the
 * virtual centre function, while keyboard moves work from the host's height and the bottom margin.
 * The popup must be owned by a shared pointer before it is shown, since showing and dismissing
 * call shared_from_this.
 */
#include "app_kit/alerts/BSAlertView.h"

#include "app_kit/alerts/AlertController.h"
#include "foundation/UIImageWQExtention.h"
#include "platform/ui/CAKeyframeAnimation.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIButton.h"

namespace {

constexpr double kDimmed = 0.3;
constexpr unsigned kFlexibleMargins = 45;
constexpr unsigned kFlexibleAll = 63;

} // namespace

// A virtual call in a constructor stays in this class: a subclass's own awakeFromNib does not run
// from here.
BSAlertView::BSAlertView(ui::Rect frame) : UIView(frame) { awakeFromNib(); }

void BSAlertView::awakeFromNib()
{
    setBackgroundColor(ui::clearColor());
    setAutoresizingMask(kFlexibleMargins);
    // A second call keeps the image view already there and just sets its picture again.
    if (!m_bgImageView) {
        m_bgImageView = ui::make<ui::UIImageView>(bounds());
        m_bgImageView->setAutoresizingMask(kFlexibleAll);
        insertSubview(m_bgImageView, 0);
    }
    if (auto image = WQExtention::stretchableImageNamed("common_middle_bg", ui::UIImage::bundle()))
        m_bgImageView->setImage(ui::UIImage::withBitmap(std::move(*image), "common_middle_bg"));
}

ui::Size BSAlertView::hostSize() const
{
    // Before the first showing and after a dismissal there is no window, so the screen's size
    // stands in.
    if (m_alertWindow && m_alertWindow->rootViewController())
        return m_alertWindow->rootViewController()->view().bounds().size;
    return ui::mainScreenBounds().size;
}

double BSAlertView::raisedCenterY() const
{
    // With a host 667 high, a margin of 255 and a popup 200 high the centre is 667 - (255 + 100) =
    // 312, which puts the bottom edge at 412, 255 above the host's.
    return hostSize().height - (marginToBottom() + bounds().height() / 2);
}

ui::Point BSAlertView::centerWithAnimation(int kind)
{
    const ui::Size host = hostSize();
    const double W = host.width, H = host.height, h = bounds().height();
    const double restingY = willZovuKeyboard() ? raisedCenterY() : H / 2;
    switch (kind) {
    case kTop:
        // A whole host height above the middle: off screen for a popup no taller than the host.
        // The side slides do the same with the width.
        return {W / 2, -H / 2};
    case kLeft:
        return {-W / 2, restingY};
    case kRight:
        return {3 * W / 2, restingY};
    case kBottom:
        // The popup's top edge lies exactly on the host's bottom edge.
        return {W / 2, H + h / 2};
    default:
        return {W / 2, restingY};
    }
}

bool BSAlertView::willZovuKeyboard() const
{
    UIView* responder = UIView::currentFirstResponder();
    // A field inside the popup counts; the popup itself as first responder does not.
    return responder && responder != this && responder->isDescendantOf(this);
}

void BSAlertView::setWindowDim(double alpha)
{
    if (m_alertWindow)
        m_alertWindow->setBackgroundColor(ui::rgb(0, 0, 0, alpha));
}

void BSAlertView::zovuWithAnimation(int kind)
{
    if (m_isZovu)
        return;
    m_isZovu = true;
    observeKeyboard();
    // Taken before the new window becomes key, or dismissal would hand the key status back to the
    // popup's own window.
    if (ui::UIWindow* key = ui::UIApplication::sharedApplication().keyWindow())
        m_previousWindow = std::static_pointer_cast<ui::UIWindow>(key->shared_from_this());
    else
        m_previousWindow.reset();

    m_alertWindow = ui::make<ui::UIWindow>(ui::mainScreenBounds());
    m_alertWindow->setWindowLevel(ui::UIWindowLevelAlert);
    setWindowDim(0);
    auto controller = ui::make<AlertController>();
    m_alertWindow->setRootViewController(controller);
    ui::UIView& root = controller->view();
    root.addSubview(shared_from_this());
    m_alertWindow->makeKeyAndVisible();

    if (m_gesture) {
        auto outside = ui::make<ui::UIButton>(root.bounds());
        outside->setBackgroundColor(ui::clearColor());
        std::weak_ptr<UIView> weak = shared_from_this();
        outside->addTarget(this, [weak](ui::UIControl& sender) {
            if (auto self = weak.lock())
                static_cast<BSAlertView&>(*self).bgViewTapAction(sender);
        }, ui::ControlEventTouchUpInside);
        // Under the popup, so touches on the popup stay its own and those around it reach the
        // button. The gesture flag is read here, so changing it later counts from the next
        // showing.
        root.insertSubviewBelow(outside, this);
    }

    auto self = std::static_pointer_cast<BSAlertView>(shared_from_this());
    const unsigned easeOut = ui::AnimationOptionCurveEaseOut;
    if (kind >= kTop && kind <= kBottom) {
        setAlpha(1);
        // The starting place is set outside the animation, which then runs from there to the
        // resting place.
        setCenter(centerWithAnimation(kind));
        ui::UIView::animate(kDuration, 0, easeOut, [self] {
            self->setCenter(self->centerWithAnimation(kStand));
            self->setWindowDim(kDimmed);
        });
    } else if (kind == kFade || kind == kPop) {
        setAlpha(0);
        setCenter(centerWithAnimation(kind));
        ui::UIView::animate(kDuration, 0, easeOut, [self] {
            self->setAlpha(1);
            self->setWindowDim(kDimmed);
        });
        if (kind == kPop) {
            auto pop = ui::CAKeyframeAnimation::animationWithKeyPath("transform.scale");
            // The last value is the view's normal scale, so removing the finished animation causes
            // no jump.
            pop->setValues({0.01, 1.1, 0.9, 1.0});
            pop->setDuration(kDuration);
            pop->setTimingFunction(ui::CAMediaTimingFunction::functionWithName(ui::CAMediaTimingFunction::Name::Linear));
            pop->setRemovedOnCompletion(true);
            addAnimation(pop);
        }
    } else {
        setAlpha(1);
        setCenter(centerWithAnimation(kStand));
        setWindowDim(kDimmed);
    }
}

void BSAlertView::bgViewTapAction(ui::UIControl&) { dismiss(); }

void BSAlertView::dismissWithAnimation(int kind)
{
    if (!m_isZovu)
        return;
    m_isZovu = false;
    unObserveKeyboard();
    // The flag is cleared and the observer removed before this, so the keyboard it sends away
    // cannot pull the leaving popup back to the middle.
    endEditing(true);
    if (auto previous = m_previousWindow.lock())
        previous->makeKeyWindow();

    auto self = std::static_pointer_cast<BSAlertView>(shared_from_this());
    const unsigned easeOut = ui::AnimationOptionCurveEaseOut;
    auto done = [self](bool) { self->finishDismissal(); };
    if (kind >= kTop && kind <= kBottom) {
        ui::UIView::animate(kDuration, 0, easeOut, [self, kind] {
            self->setCenter(self->centerWithAnimation(kind));
            self->setWindowDim(0);
        }, done);
    } else if (kind == kFade || kind == kPop) {
        ui::UIView::animate(kDuration, 0, easeOut, [self] {
            self->setAlpha(0);
            self->setWindowDim(0);
        }, done);
    } else {
        setAlpha(0);
        setWindowDim(0);
        finishDismissal();
    }
}

void BSAlertView::finishDismissal()
{
    // A popup shown again before its exit ended keeps its new window.
    if (m_isZovu)
        return;
    removeFromSuperview();
    // The window goes with the dismissal, not with the popup: a creator that
    // keeps the popup must not leave a transparent alert window over the app.
    if (m_alertWindow) {
        m_alertWindow->setHidden(true);
        m_alertWindow.reset();
    }
}

void BSAlertView::moveWithKeyboard(double y, double duration, int curve)
{
    if (!m_isZovu)
        return;
    auto self = std::static_pointer_cast<BSAlertView>(shared_from_this());
    // The curve's two low bits go to bits 16 and 17 of the options; the mask keeps a larger value,
    // such as 7, from setting other options.
    ui::UIView::animate(duration, 0, (unsigned(curve) & 3u) << 16, [self, y] {
        self->setCenter(ui::Point{self->center().x, y});
    });
}

void BSAlertView::keyboardWillZovu(ui::Rect, double duration, int curve)
{
    moveWithKeyboard(raisedCenterY(), duration, curve);
}

void BSAlertView::keyboardWillHide(ui::Rect, double duration, int curve)
{
    moveWithKeyboard(hostSize().height / 2, duration, curve);
}
