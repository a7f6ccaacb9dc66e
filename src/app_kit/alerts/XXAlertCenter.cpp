/*
 * Builds sheets directly on the application's main window and ties each to the screen it was
 * opened for, if one is given. A builder makes the tie, passes the caller's actions through its
 * guard, adds the root to the window, records the tie and then animates the panel or card in.
 * Recorded ties share one list, through which sheets are taken down by screen or at logout. While
 * the owner lives, a button or tap just runs the caller's action, and that action has to remove
 * the sheet. With no main window nothing is built and no action runs.
 */
#include "app_kit/alerts/XXAlertCenter.h"

#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/WebImage.h"

namespace {

// Room for two buttons of 45: three are made and one is dropped.
constexpr double kRechargePanelHeight = 90;
constexpr double kRechargeButtonHeight = 45;
// The sum of the two buttons, 60 + 50.
constexpr double kConfirmPanelHeight = 110;
constexpr double kConfirmFirstHeight = 60;
constexpr double kConfirmSecondHeight = 50;
constexpr double kPhotoPanelHeight = 250;
constexpr double kPhotoButtonWidth = 270;
constexpr double kPhotoButtonHeight = 40;
constexpr double kPhotoFirstButtonY = 75;
constexpr double kPhotoButtonGap = 20;
constexpr double kCardWidth = 200;
constexpr double kCardHeight = 123;
constexpr double kCardTop = 153.5;

const ui::Color kAccent = ui::rgb(216, 61, 255);

// A sheet and the screen it was opened for.
struct Tie {
    // Weak, so a tie does not keep a removed sheet alive.
    std::weak_ptr<ui::UIView> sheet;
    // Used for comparing addresses and testing for null, not for calls: the screen may already be
    // gone.
    const ui::UIViewController* owner = nullptr;
    std::weak_ptr<const ui::UIViewController> alive;
    // Whether the screen's life can be told (it is held by a shared pointer).
    bool knowsLife = false;

    // A screen not held by a shared pointer has an expired weak pointer from the start, so without
    // knowsLife it would count as gone at once and its sheet's buttons would do nothing but close
    // it.
    bool ownerGone() const { return owner && knowsLife && alive.expired(); }
    void close() const
    {
        if (auto root = sheet.lock())
            root->removeFromSuperview();
    }
};

std::vector<std::shared_ptr<Tie>>& ties()
{
    static std::vector<std::shared_ptr<Tie>> all;
    return all;
}

void dismissWhere(const std::function<bool(const Tie&)>& matches)
{
    // Works in two steps: matching ties leave the list first and are closed afterwards, so
    // whatever a removal sets off finds the list whole and not in the middle of an erase. The
    // local vector keeps those ties alive meanwhile.
    auto& all = ties();
    std::vector<std::shared_ptr<Tie>> closing;
    std::erase_if(all, [&](const std::shared_ptr<Tie>& tie) {
        // A sheet removed by its own action may still be held elsewhere, so having no superview
        // counts as closed too.
        if (tie->sheet.expired() || !tie->sheet.lock()->superview())
            return true;
        if (!matches(*tie))
            return false;
        closing.push_back(tie);
        return true;
    });
    for (const auto& tie : closing)
        tie->close();
}

// A sheet opened for a screen: its actions close it instead once the screen
// has gone, and it is known by its screen until then.
class Belonging {
public:
    explicit Belonging(ui::UIViewController* owner) : m_tie(std::make_shared<Tie>())
    {
        // Without an owner the tie stays blank: actions pass through the guard unwrapped and the
        // sheet is not listed.
        if (!owner)
            return;
        m_tie->owner = owner;
        m_tie->alive = owner->weak_from_this();
        // Asked while the owner surely exists: expired now means that no shared pointer holds it,
        // whereas expiring later means that it was released.
        m_tie->knowsLife = !m_tie->alive.expired();
    }
    // A button's or a recogniser's action.
    template <class Sender>
    std::function<void(Sender&)> guard(std::function<void(Sender&)> action) const
    {
        if (!m_tie->owner)
            return action;
        // The closure shares the tie rather than copying it. Builders wrap most actions before the
        // sheet is laid, and the sheet stored in the tie later is the one these closures close.
        return [tie = m_tie, action = std::move(action)](Sender& sender) {
            // Tested before the action, which may refer to the released screen.
            if (tie->ownerGone())
                return tie->close();
            // An empty action still gets a wrapper when there is an owner, so its button does
            // nothing while the screen lives but closes the sheet once it has gone.
            if (action)
                action(sender);
        };
    }
    // The sheet's root, laid on the window.
    void laid(const std::shared_ptr<ui::UIView>& root) const
    {
        // The root must already be in the window: the next pass over the list drops a sheet
        // without a superview, and dismissing by screen would then miss it.
        m_tie->sheet = root;
        if (!m_tie->owner)
            return;
        // Whoever logs out takes every screen's sheets with it. Observed
        // afresh each time: a centre emptied meanwhile still tells us.
        static const int observer = 0;
        auto& center = platform::NotificationCenter::defaultCenter();
        // The static's address is the observer's identity, the same on each call, so removing it
        // first keeps one registration however many sheets are opened.
        center.removeObserver(&observer);
        center.addObserver("LOGOUT_NOTIFICATION", &observer, [](const platform::Notification&) {
            XXAlertCenter::dismissScreensSheets();
        });
        // Matches nothing, so it just drops ties of sheets already closed; otherwise they would
        // pile up between dismissals.
        dismissWhere([](const Tie&) { return false; });
        ties().push_back(m_tie);
    }

private:
    std::shared_ptr<Tie> m_tie;
};

std::shared_ptr<ui::UIView> mask(double alpha)
{
    auto view = ui::make<ui::UIView>(ui::mainScreenBounds());
    // The alpha belongs to the colour, not to the view, so a panel placed inside stays opaque.
    view->setBackgroundColor(ui::rgb(0, 0, 0, alpha));
    return view;
}

void onTap(ui::UIView& view, XXAlertCenter::TapAction action)
{
    view.setUserInteractionEnabled(true);
    view.addGestureRecognizer(ui::make<ui::UITapGestureRecognizer>(
        [action = std::move(action)](ui::UIGestureRecognizer& g) {
            if (action)
                action(g);
        }));
}

void onPress(ui::UIButton& button, XXAlertCenter::ButtonAction action)
{
    // An empty action leaves the button without a target, so a press has no effect.
    if (!action)
        return;
    // The button is its own target and the sender of the event, which makes the cast valid.
    button.addTarget(&button, [action = std::move(action)](ui::UIControl& c) { action(static_cast<ui::UIButton&>(c)); },
                     ui::ControlEventTouchUpInside);
}

std::shared_ptr<ui::UIButton> rechargeButton(double y, const char* image, const char* title, int tag, bool separator,
                                             const XXAlertCenter::ButtonAction& sel)
{
    const double width = ui::mainScreenBounds().width();
    auto button = ui::make<ui::UIButton>(ui::Rect(0, y, width, kRechargeButtonHeight));
    button->setImage(ui::UIImage::imageNamed(image), ui::ControlStateNormal);
    button->titleLabel().setFont(platform::Font::systemFont(13));
    button->setTitle(title, ui::ControlStateNormal);
    button->setTitleColor(ui::rgb(44, 47, 49), ui::ControlStateNormal);
    button->setTitleEdgeInsets(ui::EdgeInsets{0, 10, 0, 0});
    // The three buttons share one action, which tells the chosen method by the sender's tag.
    button->setTag(tag);
    if (separator) {
        auto line = ui::make<ui::UIView>(ui::Rect(0, kRechargeButtonHeight - 1, width, 0.5));
        line->setBackgroundColor(ui::rgb(217, 217, 217));
        button->addSubview(line);
    }
    onPress(*button, sel);
    return button;
}

// Slides the panel from just below its parent's bottom edge to rest on it.
void slideUp(ui::UIView& panel, double parentHeight, double duration)
{
    ui::Rect f = panel.frame();
    // With a parent 667 high and a panel of 90 the top edge starts at 667 and ends at 667 - 90 =
    // 577.
    f.origin.y = parentHeight;
    panel.setFrame(f);
    // Held weakly, so a sheet closed before the animation runs is left alone.
    std::weak_ptr<ui::UIView> weak = panel.shared_from_this();
    ui::UIView::animate(duration, 0, 0, [weak, parentHeight] {
        if (auto p = weak.lock()) {
            ui::Rect r = p->frame();
            r.origin.y = parentHeight - r.height();
            p->setFrame(r);
        }
    });
}

void confirmation(const char* firstTitle, XXAlertCenter::ButtonAction sel1, XXAlertCenter::ButtonAction sel2,
                  ui::UIViewController* owner)
{
    // The two confirmations differ in the first button's title alone. The mask has no tap action
    // here, so a touch outside the panel does not answer the question.
    ui::UIWindow* window = ui::UIApplication::sharedApplication().mainWindow();
    if (!window)
        return;
    const Belonging belonging(owner);
    const ui::Rect screen = ui::mainScreenBounds();
    auto root = mask(0.6);
    auto panel = ui::make<ui::UIView>(ui::Rect(0, screen.height(), screen.width(), kConfirmPanelHeight));
    panel->setBackgroundColor(ui::whiteColor());
    root->addSubview(panel);

    auto first = ui::make<ui::UIButton>(ui::Rect(0, 0, screen.width(), kConfirmFirstHeight));
    first->titleLabel().setFont(platform::Font::systemFont(16));
    first->setTitle(firstTitle, ui::ControlStateNormal);
    first->setTitleColor(kAccent, ui::ControlStateNormal);
    first->setBackgroundColor(ui::whiteColor());
    onPress(*first, belonging.guard(std::move(sel1)));
    panel->addSubview(first);

    auto second = ui::make<ui::UIButton>(ui::Rect(0, kConfirmFirstHeight, screen.width(), kConfirmSecondHeight));
    second->titleLabel().setFont(platform::Font::systemFont(16));
    second->setTitle("取消", ui::ControlStateNormal);
    second->setTitleColor(ui::rgb(102, 102, 102), ui::ControlStateNormal);
    second->setBackgroundColor(ui::rgb(237, 237, 237));
    onPress(*second, belonging.guard(std::move(sel2)));
    panel->addSubview(second);

    // Window first, then the tie, which counts a sheet without a superview as closed.
    window->addSubview(root);
    belonging.laid(root);
    slideUp(*panel, screen.height(), 0.3);
}

std::shared_ptr<ui::UIButton> photoButton(double y, double panelWidth, const char* image, const char* title)
{
    auto button = ui::make<ui::UIButton>(
        ui::Rect((panelWidth - kPhotoButtonWidth) / 2, y, kPhotoButtonWidth, kPhotoButtonHeight));
    button->setImage(ui::UIImage::imageNamed(image), ui::ControlStateNormal);
    // Without a title the button is a bare picture: no fill, no rounded corners.
    if (title) {
        // The font first: the title is fitted to it when set.
        button->titleLabel().setFont(platform::Font::systemFont(16));
        button->setTitle(title, ui::ControlStateNormal);
        button->setTitleColor(ui::whiteColor(), ui::ControlStateNormal);
        button->setTitleEdgeInsets(ui::EdgeInsets{0, 5, 0, 0});
        button->setBackgroundColor(kAccent);
        // Half the height, 20 of 40, rounds the ends into semicircles.
        button->setCornerRadius(kPhotoButtonHeight / 2);
    }
    return button;
}

void pin(ui::UIView& holder, const std::shared_ptr<ui::UIView>& item, ui::NSLayoutAttribute attribute,
         const std::shared_ptr<ui::UIView>& to, ui::NSLayoutAttribute toAttribute, double constant)
{
    // Callers pass as holder the item itself for a fixed size and its superview for a position. A
    // fixed size has a null second view, so the constant alone decides.
    holder.addConstraint(ui::NSLayoutConstraint::constraintWithItem(item, attribute, ui::NSLayoutRelation::Equal, to,
                                                                     toAttribute, 1, constant));
}

void setScale(const std::weak_ptr<ui::UIView>& weak, double scale)
{
    // The transform is replaced, not multiplied, so a later scale of 1 gives the normal size
    // whatever came before.
    if (auto v = weak.lock())
        v->setTransform(ui::AffineTransform::scale(scale, scale));
}

} // namespace

void XXAlertCenter::zovuRechargeAlertWithTarget(ButtonAction sel, TapAction touchSel, int current,
                                                ui::UIViewController* owner)
{
    ui::UIWindow* window = ui::UIApplication::sharedApplication().mainWindow();
    if (!window)
        return;
    const Belonging belonging(owner);
    // Guarded once; the three buttons receive copies that share the same tie.
    sel = belonging.guard(std::move(sel));
    const ui::Rect screen = ui::mainScreenBounds();
    auto root = mask(0.4);
    onTap(*root, belonging.guard(std::move(touchSel)));
    auto panel = ui::make<ui::UIView>(ui::Rect(0, 0, screen.width(), kRechargePanelHeight));
    panel->setBackgroundColor(ui::whiteColor());
    root->addSubview(panel);

    auto apple = rechargeButton(0, "pay_apple", "苹果支付", kPayApple, true, sel);
    auto alipay = rechargeButton(kRechargeButtonHeight, "pay_zhifubao", "支付宝支付", kPayAlipay, true, sel);
    auto wechat = rechargeButton(2 * kRechargeButtonHeight, "pay_wehat", "微信支付", kPayWeChat, false, sel);
    // The current method's button goes and the ones below it move up.
    if (current == kPayAlipay) {
        // The buttons stand at 0, 45 and 90. Without Alipay, WeChat moves from 90 to 45.
        wechat->setFrame(alipay->frame());
        alipay.reset();
    } else if (current == kPayApple) {
        // WeChat must take Alipay's frame before Alipay moves: the other way round both would land
        // at 0.
        wechat->setFrame(alipay->frame());
        alipay->setFrame(apple->frame());
        apple.reset();
    } else {
        // Any other value, WeChat's included, drops the lowest button, so nothing has to move.
        wechat.reset();
    }
    // The dropped button is null by now and is skipped.
    for (auto& button : {apple, alipay, wechat})
        if (button)
            panel->addSubview(button);

    window->addSubview(root);
    belonging.laid(root);
    slideUp(*panel, root->bounds().height(), 0.5);
}

void XXAlertCenter::zovuFocusAlertWithTarget(ButtonAction sel1, ButtonAction sel2, ui::UIViewController* owner)
{
    confirmation("取消关注", std::move(sel1), std::move(sel2), owner);
}

void XXAlertCenter::zovuFollowHomeAlertWithTarget(ButtonAction sel1, ButtonAction sel2, ui::UIViewController* owner)
{
    confirmation("取消收藏", std::move(sel1), std::move(sel2), owner);
}

void XXAlertCenter::dismissSheetsOf(const ui::UIViewController& owner)
{
    // Matches by address, so sheets opened by other screens stay.
    dismissWhere([&owner](const Tie& tie) { return tie.owner == &owner; });
}

void XXAlertCenter::dismissScreensSheets()
{
    // Sheets opened without an owner are not in the list and stay up, after a logout too.
    dismissWhere([](const Tie& tie) { return tie.owner != nullptr; });
}

void XXAlertCenter::zovuPhotoViewWithTarget(ButtonAction sel1, ButtonAction sel2, ButtonAction touchSel,
                                            ui::UIViewController* owner)
{
    ui::UIWindow* window = ui::UIApplication::sharedApplication().mainWindow();
    if (!window)
        return;
    const Belonging belonging(owner);
    auto root = ui::make<ui::UIImageView>(ui::mainScreenBounds());
    root->setContentMode(ui::ContentMode::ScaleAspectFill);
    // Image views ignore touches by default, and the panel's buttons inside would then get none.
    root->setUserInteractionEnabled(true);
    const auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    WebImage::setImageWithURL(root, user ? user->bigHeadUrl() : std::string(),
                              ui::UIImage::imageNamed("Default_Image_big"));

    const double width = root->bounds().width();
    auto panel = ui::make<ui::UIView>(ui::Rect(0, root->bounds().height(), width, kPhotoPanelHeight));
    panel->setBackgroundColor(ui::whiteColor());
    panel->setUserInteractionEnabled(true);
    root->addSubview(panel);

    // The tops are 75, 75 + 40 + 20 = 135 and 195; the last button ends at 235, leaving 15 of the
    // panel's 250 below it.
    auto camera = photoButton(kPhotoFirstButtonY, width, "setting_camera", "拍照");
    auto album = photoButton(camera->frame().maxY() + kPhotoButtonGap, width, "setting_photo", "从相册选择");
    auto close = photoButton(album->frame().maxY() + kPhotoButtonGap, width, "btn_camera_close", nullptr);
    onPress(*camera, belonging.guard(std::move(sel1)));
    onPress(*album, belonging.guard(std::move(sel2)));
    // This action belongs to the close button alone: a touch on the picture behind the panel does
    // nothing.
    onPress(*close, belonging.guard(std::move(touchSel)));
    for (auto& button : {camera, album, close})
        panel->addSubview(button);

    window->addSubview(root);
    belonging.laid(root);
    slideUp(*panel, root->bounds().height(), 0.5);
}

void XXAlertCenter::zovuPhotoAlertWithTarget(TapAction sel1, TapAction sel2, TapAction touchSel,
                                             ui::UIViewController* owner)
{
    ui::UIWindow* window = ui::UIApplication::sharedApplication().mainWindow();
    if (!window)
        return;
    const Belonging belonging(owner);
    using A = ui::NSLayoutAttribute;
    auto root = ui::make<ui::UIView>();
    root->setBackgroundColor(ui::rgb(0, 0, 0, 0.6));
    onTap(*root, belonging.guard(std::move(touchSel)));
    // In the window before it is pinned, because the constraints relate the two views and are held
    // by the window.
    window->addSubview(root);
    belonging.laid(root);
    auto windowView = window->shared_from_this();
    // The root was made without a frame; these four edges give it the window's size.
    for (A edge : {A::Top, A::Left, A::Right, A::Bottom})
        pin(*window, root, edge, windowView, edge, 0);

    auto card = ui::make<ui::UIView>();
    card->setBackgroundColor(ui::whiteColor());
    card->setCornerRadius(10);
    card->setClipsToBounds(true);
    root->addSubview(card);
    // The size is held by the card and the position by the root: 200 by 123, centred across, with
    // its top at 153.5.
    pin(*card, card, A::Width, nullptr, A::NotAnAttribute, kCardWidth);
    pin(*card, card, A::Height, nullptr, A::NotAnAttribute, kCardHeight);
    pin(*root, card, A::CenterX, root, A::CenterX, 0);
    pin(*root, card, A::Top, root, A::Top, kCardTop);

    // Each half is 100 wide. Plain frames are enough because the card's size is constant.
    auto left = ui::make<ui::UIView>(ui::Rect(0, 0, kCardWidth / 2, kCardHeight));
    auto right = ui::make<ui::UIView>(ui::Rect(kCardWidth / 2, 0, kCardWidth / 2, kCardHeight));
    card->addSubview(left);
    card->addSubview(right);
    addImage("camera", "拍照", belonging.guard(std::move(sel1)), *left);
    addImage("album", "相册", belonging.guard(std::move(sel2)), *right);
    // Centred on the seam: (200 - 0.5) / 2 = 99.75.
    auto divider = ui::make<ui::UIView>(ui::Rect((kCardWidth - 0.5) / 2, 22.5, 0.5, 62));
    divider->setBackgroundColor(ui::rgb(173, 176, 182));
    card->addSubview(divider);

    // It pops in: held at half size, then past full size and back.
    std::weak_ptr<ui::UIView> weak = card;
    setScale(weak, 0.5);
    // Each stage starts from the completion of the one before and holds the card weakly, so once
    // the card is gone the remaining stages change nothing.
    ui::UIView::animate(0.2, [weak] { setScale(weak, 0.5); }, [weak](bool) {
        ui::UIView::animate(0.2, [weak] { setScale(weak, 1.2); }, [weak](bool) {
            ui::UIView::animate(0.1, [weak] { setScale(weak, 1); });
        });
    });
}

void XXAlertCenter::addImage(const std::string& image, const std::string& title, TapAction sel, ui::UIView& view)
{
    // The whole view takes the tap, not just the picture. The action is used as given, so a caller
    // that needs the owner check must guard it first.
    onTap(view, std::move(sel));
    auto picture = ui::make<ui::UIImageView>(ui::UIImage::imageNamed(image));
    // A missing picture counts as size zero, and the title is still shown.
    const ui::Size size = picture->image() ? picture->image()->size() : ui::Size{};
    // Centred across: a picture 40 wide in a half of 100 starts at 30. The view needs its final
    // bounds before this call.
    picture->setFrame(ui::Rect((view.bounds().width() - size.width) / 2, 39, size.width, size.height));
    view.addSubview(picture);

    constexpr double kLabelHeight = 13;
    // In a view 123 high the label starts at 123 - 22 - 13 = 88 and ends 22 above the bottom edge.
    auto label = ui::make<ui::UILabel>(
        ui::Rect(0, view.bounds().height() - 22 - kLabelHeight, view.bounds().width(), kLabelHeight));
    label->setTextAlignment(platform::TextAlignment::Center);
    label->setFont(platform::Font::systemFont(13));
    label->setTextColor(ui::rgb(101, 106, 114));
    label->setText(title);
    view.addSubview(label);
}
