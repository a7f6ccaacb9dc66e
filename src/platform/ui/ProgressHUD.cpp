/*
 * Each show builds a fresh overlay the size of the screen with a box in its middle, after taking
 * the old one away. The public forms differ in the kind, the mask and the display time they hand
 * to show(). A generation counter, raised by show() and dismiss() alike, lets a delayed dismissal
 * find out that what it was meant for has gone.
 */
#include "platform/ui/ProgressHUD.h"

#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"

namespace ui {

ProgressHUD& ProgressHUD::shared()
{
    static ProgressHUD* hud = new ProgressHUD; // lives until exit
    return *hud;
}

UIWindow* ProgressHUD::hostWindow() const
{
    return UIApplication::sharedApplication().mainWindow();
}

void ProgressHUD::showWithStatus(const std::string& status, int mask)
{
    // A time of 0 sets no timer: the spinner stays until dismiss() or the next show.
    show(ProgressHUDKind::Spinner, status, mask, 0);
}

void ProgressHUD::showSuccessWithStatus(const std::string& status, int mask)
{
    show(ProgressHUDKind::Success, status, mask, kResultDuration);
}

void ProgressHUD::showErrorWithStatus(const std::string& status)
{
    show(ProgressHUDKind::Failure, status, kMaskNone, kResultDuration);
}

void ProgressHUD::show(ProgressHUDKind kind, const std::string& status, int mask, double autoDismiss)
{
    UIKIT_ASSERT_MAIN();
    // One shared indicator: a second show replaces the first.
    if (m_overlay)
        m_overlay->removeFromSuperview();
    m_kind = kind;
    m_status = status;
    m_mask = mask;
    const Rect screen = mainScreenBounds();
    auto overlay = make<UIView>(screen);
    // The overlay covers the screen under every mask, so this flag decides whether touches stop at
    // it; a value outside the three masks acts as kMaskNone.
    overlay->setUserInteractionEnabled(mask == kMaskClear || mask == kMaskBlack);
    if (mask == kMaskBlack)
        overlay->setBackgroundColor(Color{0, 0, 0, 0.5});
    // Half the box's size is taken off the screen's middle: on a 320 x 480 screen its corner is at
    // (100, 190).
    auto box = make<UIView>(Rect(screen.midX() - 60, screen.midY() - 50, 120, 100));
    box->setBackgroundColor(Color{0, 0, 0, 0.8});
    box->setCornerRadius(10);
    box->setUserInteractionEnabled(false);
    overlay->addSubview(box);
    if (kind == ProgressHUDKind::Spinner) {
        // In the box's own coordinates: 45 plus half of 30 is 60, the middle of its width of 120.
        auto spinner = make<UIActivityIndicatorView>(Rect(45, 20, 30, 30));
        spinner->startAnimating();
        box->addSubview(spinner);
    } else {
        auto mark = make<UILabel>(Rect(0, 14, 120, 40));
        mark->setText(kind == ProgressHUDKind::Success ? "✓" : "✕");
        mark->setFont(platform::Font::systemFont(30));
        mark->setTextColor(whiteColor());
        mark->setTextAlignment(platform::TextAlignment::Center);
        box->addSubview(mark);
    }
    if (!status.empty()) {
        auto label = make<UILabel>(Rect(6, 60, 108, 32));
        label->setText(status);
        label->setFont(platform::Font::systemFont(14));
        label->setTextColor(whiteColor());
        label->setTextAlignment(platform::TextAlignment::Center);
        box->addSubview(label);
    }
    if (UIWindow* w = hostWindow())
        w->addSubview(overlay);
    m_overlay = overlay;
    // Say a success takes generation 5 and a spinner follows a second later with 6: the timer of 5
    // fires after 1500 ms, finds 6 and leaves the spinner up.
    const uint64_t generation = ++m_generation;
    // Session-free: the shared HUD lives until exit and serves every user.
    if (autoDismiss > 0)
        platform::MainLoop::main().postDelayed(std::chrono::milliseconds(int(autoDismiss * 1000)),
                                               platform::sessionFree([this, generation] {
                                                   if (generation == m_generation)
                                                       dismiss();
                                               }),
                                               this, "dismiss");
}

void ProgressHUD::dismiss()
{
    // Outdates a timer still waiting, so a result closed early is not dismissed a second time.
    ++m_generation;
    if (m_overlay)
        m_overlay->removeFromSuperview();
    m_overlay.reset();
    m_kind = ProgressHUDKind::None;
    m_status.clear();
}

} // namespace ui
