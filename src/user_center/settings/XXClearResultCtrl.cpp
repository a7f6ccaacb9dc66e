/*
 * Runs the popup as a chain of animations, each started by the end of the one before.
 * viewWillAppear places the picture below the view and plays the entrance; entranceDone then sets
 * up both ways out, a delayed call and a tap, and whichever comes first goes through dissMissCtrl.
 * m_gesture doubles as the state: it is set only between the end of the entrance and the start of
 * the exit.
 */
#include "user_center/settings/XXClearResultCtrl.h"

#include "platform/ui/UIKitBase.h"

namespace {

constexpr unsigned kFill = ui::FlexibleWidth | ui::FlexibleHeight;

void setTop(ui::UIView& view, double y)
{
    const ui::Rect f = view.frame();
    view.setFrame(ui::Rect(f.x(), y, f.width(), f.height()));
}

} // namespace

XXClearResultCtrl::~XXClearResultCtrl() = default;

void XXClearResultCtrl::viewDidLoad()
{
    BSViewController::viewDidLoad();
    view().setBackgroundColor(ui::clearColor());
    auto dim = ui::make<ui::UIView>(view().bounds());
    dim->setBackgroundColor(ui::blackColor());
    dim->setAlpha(0.5);
    dim->setAutoresizingMask(kFill);
    view().addSubview(dim);
    m_alphaView = ui::make<ui::UIView>(view().bounds());
    m_alphaView->setBackgroundColor(ui::clearColor());
    m_alphaView->setAutoresizingMask(kFill);
    view().addSubview(m_alphaView);
}

void XXClearResultCtrl::viewWillAppear(bool animated)
{
    BSViewController::viewWillAppear(animated);
    const double W = ui::mainScreenBounds().width();
    auto picture = m_image ? m_image : ui::UIImage::imageNamed(kDefaultImage);
    const ui::Size size = picture ? picture->size() : ui::Size{0, 0};
    // The screen may appear more than once; the earlier picture goes first so that two don't show
    // together.
    if (m_centerView)
        m_centerView->removeFromSuperview();
    m_centerView = ui::make<ui::UIImageView>(picture);
    m_centerView->setTransform(ui::AffineTransform::identity());
    m_centerView->setFrame(ui::Rect((W - size.width) / 2, view().bounds().height(), size.width, size.height));
    view().addSubview(m_centerView);

    // Rise, jump up a little, sink past the rest point and settle on it.
    ui::UIView::animate(kStep, [this] { setTop(*m_centerView, kRestY); }, bind([this](bool) {
        // Set outside an animation, so the picture jumps from 219 to 214 at once; the next two
        // steps glide it to 224 and back to 219.
        setTop(*m_centerView, kBounceUpY);
        ui::UIView::animate(kStep, [this] { setTop(*m_centerView, kBounceDownY); }, bind([this](bool) {
            ui::UIView::animate(kStep, [this] { setTop(*m_centerView, kRestY); },
                                bind([this](bool) { entranceDone(); }));
        }));
    }));
}

void XXClearResultCtrl::entranceDone()
{
    m_delayed = platform::MainLoop::main().postDelayed(std::chrono::milliseconds(static_cast<int>(kWait * 1000)),
                                                       bind([this] {
                                                           // This call is already running, so its handle is
                                                           // cleared first and dissMissCtrl has nothing to
                                                           // cancel.
                                                           m_delayed = 0;
                                                           dissMissCtrl();
                                                       }));
    m_gesture = std::make_shared<ui::UITapGestureRecognizer>(action([this](ui::UIGestureRecognizer&) {
        dissMissCtrl();
    }));
    m_alphaView->addGestureRecognizer(m_gesture);
}

void XXClearResultCtrl::dissMissCtrl()
{
    // Only the waiting popup exits: during the entrance there is no tap yet,
    // and once the exit started the recognizer is gone.
    if (!m_gesture)
        return;
    // Non-zero here means the tap came first, so the waiting call is dropped.
    if (m_delayed) {
        platform::MainLoop::main().cancel(m_delayed);
        m_delayed = 0;
    }
    m_alphaView->removeGestureRecognizer(m_gesture.get());
    // From here a second dissMissCtrl returns at its first check, so the exit runs once.
    m_gesture.reset();
    const double bottom = ui::mainScreenBounds().height();
    ui::UIView::animate(kExit, [this, bottom] { setTop(*m_centerView, bottom); },
                        bind([this](bool) { dismissViewController(false); }));
}

void XXClearResultCtrl::present(ui::UIViewController& from, bool bSuc, const std::string& imageName)
{
    auto popup = ui::make<XXClearResultCtrl>();
    popup->setBSuc(bSuc);
    // An empty name leaves the image null, and viewWillAppear then takes kDefaultImage.
    if (!imageName.empty())
        popup->setImage(ui::UIImage::imageNamed(imageName));
    // The platform's presentation leaves the presenter's view in the window
    // beneath: the popup's clear parts show it, as over the current context.
    from.presentViewController(popup, false);
}
