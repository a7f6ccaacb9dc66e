/*
 * Builds the card once in the constructor and slides it in; two buttons drive the rest. The code
 * button calls getVcode, which sends the request and has changeVcode store an end time, from which
 * makeTime redraws the countdown every second. The confirm button calls makeSure, whose successful
 * reply stores the masked number and marks the logged-in user before dimiss slides the card out
 * and removes the view. Replies and ticks are bound to m_scope, so they end with the view; the
 * last user refresh is bound through platform::UserSession instead.
 */
#include "live_room/XXPersonAuthView.h"

#include "app_kit/UIViewControllerHUD.h"
#include "foundation/WQRegex.h"
#include "live_room/LiveRoomServices.h"
#include "model/ModelContext.h"
#include "model/VMCurrentUserItem.h"
#include "platform/MainLoop.h"
#include "platform/UserDefaults.h"
#include "platform/Utf16.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIViewController.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kMakeTimeKey = "makeTime";
constexpr double kCardHeight = 280;
constexpr double kSlide = 0.3;
constexpr int kNumberPad = 4;
const ui::Color kFieldText = ui::rgb(219, 219, 219);
const ui::Color kRowBackground = ui::rgb(248, 248, 248);
const ui::Color kCodeReady = ui::rgb(233, 175, 51);
const ui::Color kCodeHeld = ui::rgb(171, 174, 179);
const ui::Color kPurple = ui::rgb(216, 61, 255);

// Holds the replacement clock, empty until setClock fills it. While it is empty now() reads the
// system clock, so passing an empty function to setClock brings real time back.
std::function<double()>& wallClock()
{
    static std::function<double()> clock;
    return clock;
}

double now()
{
    if (wallClock())
        return wallClock()();
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Adds one row with an icon and a number field to the card, and hands the field back through the
// reference so the caller can keep it. The icon ends at 9 + 16 = 25, so the field starts at 32; a
// 120-point field ends at 152, which leaves the right of the code row for its button.
std::shared_ptr<ui::UIView> fieldRow(ui::UIView& card, double y, double width, const char* icon,
                                     std::shared_ptr<ui::UITextField>& field, double fieldWidth,
                                     const char* placeholder)
{
    auto row = ui::make<ui::UIView>(ui::Rect(20, y, width, 40));
    row->setBackgroundColor(kRowBackground);
    auto picture = ui::make<ui::UIImageView>(ui::Rect(9, 10, 16, 20));
    picture->setImage(ui::UIImage::imageNamed(icon));
    row->addSubview(picture);
    field = ui::make<ui::UITextField>(ui::Rect(picture->frame().maxX() + 7, 10, fieldWidth, 20));
    field->setFont(platform::Font::systemFont(14));
    field->setTextColor(kFieldText);
    field->setKeyboardType(kNumberPad);
    field->setPlaceholder(placeholder);
    row->addSubview(field);
    card.addSubview(row);
    return row;
}

} // namespace

void XXPersonAuthView::setClock(std::function<double()> clock) { wallClock() = std::move(clock); }

std::string XXPersonAuthView::maskedPhone(const std::string& phone)
{
    // Three leading and four trailing characters need at least seven, or the two parts would
    // overlap; below four the unsigned subtraction would wrap and substr would throw. Shorter
    // input comes back unchanged, while 12345678901 becomes 123****8901.
    if (phone.size() < 7)
        return phone;
    return phone.substr(0, 3) + "****" + phone.substr(phone.size() - 4);
}

XXPersonAuthView::XXPersonAuthView(ui::Rect frame) : ui::UIView(frame)
{
    // The keyboard handlers move _theView, so the card must exist before the view starts
    // observing.
    build();
    observeKeyboard();
}

XXPersonAuthView::~XXPersonAuthView()
{
    unObserveKeyboard();
    // Drops the countdown tick that makeTime posted with this view as its owner.
    platform::MainLoop::main().cancelPrevious(this);
}

void XXPersonAuthView::build()
{
    const double w = bounds().width();
    const double h = bounds().height();
    // Added first so that it lies under the card; a tap on it closes the popup just as the close
    // button does.
    _dimView = ui::make<ui::UIView>(bounds());
    _dimView->setBackgroundColor(ui::rgb(0, 0, 1, 0.5));
    _dimView->addGestureRecognizer(std::make_shared<ui::UITapGestureRecognizer>([this](ui::UIGestureRecognizer&) { dimiss(); }));
    addSubview(_dimView);

    const double cardWidth = w - 40;
    // Starts above the top edge: in a view 375 points wide the card is 335 wide, so y is -335 and
    // the bottom edge, 280 lower, is at -55.
    _theView = ui::make<ui::UIView>(ui::Rect(20, -cardWidth, cardWidth, kCardHeight));
    _theView->setBackgroundColor(ui::whiteColor());
    _theView->setCornerRadius(5);
    _theView->setClipsToBounds(true);
    addSubview(_theView);

    _closeButton = ui::make<ui::UIButton>(ui::Rect(cardWidth - 30, 10, 18, 18));
    _closeButton->setBackgroundImage(ui::UIImage::imageNamed("close_black"), ui::ControlStateNormal);
    _closeButton->addTarget(this, [this](ui::UIControl&) { dimiss(); }, ui::ControlEventTouchUpInside);
    _theView->addSubview(_closeButton);

    // The title row: the badge and "直播认证", centred as a pair.
    const double titleX = (cardWidth - (27 + 4 + 80)) / 2;
    auto badge = ui::make<ui::UIImageView>(ui::Rect(titleX, 20, 27, 20));
    badge->setImage(ui::UIImage::imageNamed("zbrz_top"));
    _theView->addSubview(badge);
    auto title = ui::make<ui::UILabel>(ui::Rect(badge->frame().maxX() + 4, 20, 80, 20));
    title->setText("直播认证");
    title->setFont(platform::Font::systemFont(18));
    title->setTextColor(kPurple);
    _theView->addSubview(title);
    auto notice = ui::make<ui::UILabel>(ui::Rect(0, title->frame().maxY() + 10, 240, 20));
    notice->setText("根据国家规定所有主播必须进行直播认证");
    notice->setFont(platform::Font::systemFont(14));
    // 240 wide unless the sentence needs more in this font; it is never cut.
    const double noticeWidth = std::min(cardWidth, std::max(240.0, notice->sizeThatFits(ui::Size{}).width));
    // The font has to be set before the measurement above. A sentence that needs 252 points on a
    // 335-point card gets 252 and starts at 41.5.
    notice->setFrame(ui::Rect((cardWidth - noticeWidth) / 2, notice->frame().y(), noticeWidth, 20));
    notice->setTextColor(ui::rgb(153, 153, 153));
    notice->setTextAlignment(platform::TextAlignment::Center);
    _theView->addSubview(notice);
    auto separator = ui::make<ui::UIView>(ui::Rect(0, notice->frame().maxY() + 18, cardWidth, 1));
    separator->setBackgroundColor(ui::rgb(219, 219, 219));
    _theView->addSubview(separator);

    // The rows sit 20 points in from both sides of the card. Downwards the separator ends at 89,
    // the phone row spans 109 to 149, the code row 159 to 199 and the confirm button 220 to 260,
    // which leaves 20 points of the fixed 280; a taller row needs a larger kCardHeight.
    const double rowWidth = w - 80;
    auto phoneRow = fieldRow(*_theView, separator->frame().maxY() + 20, rowWidth, "zbrz_phone", _phoneText, 180,
                             "请输入手机号码");
    auto codeRow = fieldRow(*_theView, phoneRow->frame().maxY() + 10, rowWidth, "zbrz_sms", _vcodeText, 120,
                            "请输入短信验证码");
    // Ends ten points before the row's right end: in a 295-point row it starts at 220, clear of
    // the code field.
    _vcodeButton = ui::make<ui::UIButton>(ui::Rect(rowWidth - 10 - 65, 7, 65, 23));
    _vcodeButton->titleLabel().setFont(platform::Font::systemFont(12));
    _vcodeButton->setTitle(kCodeTitle, ui::ControlStateNormal);
    _vcodeButton->setTitleColor(kCodeReady, ui::ControlStateNormal);
    _vcodeButton->setBorderWidth(0.5);
    _vcodeButton->setBorderColor(kCodeReady);
    _vcodeButton->setCornerRadius(3);
    _vcodeButton->addTarget(this, [this](ui::UIControl&) { getVcode(); }, ui::ControlEventTouchUpInside);
    codeRow->addSubview(_vcodeButton);

    _sureButton = ui::make<ui::UIButton>(ui::Rect(20, codeRow->frame().maxY() + 21, rowWidth, 40));
    _sureButton->setBorderWidth(1);
    _sureButton->setBorderColor(ui::rgb(219, 219, 219));
    _sureButton->setCornerRadius(5);
    _sureButton->titleLabel().setFont(platform::Font::systemFont(14));
    _sureButton->setTitle("确定", ui::ControlStateNormal);
    _sureButton->setTitleColor(ui::rgb(101, 106, 114), ui::ControlStateNormal);
    _sureButton->addTarget(this, [this](ui::UIControl&) { makeSure(); }, ui::ControlEventTouchUpInside);
    _theView->addSubview(_sureButton);

    ui::UIView* card = _theView.get();
    // Slides down to the resting place: a view of 375 by 667 gives y = (667 - 335) / 2 = 166.
    ui::UIView::animate(kSlide, [card, w, h, cardWidth] {
        card->setFrame(ui::Rect(20, (h - (w - 40)) / 2, cardWidth, kCardHeight));
    });
}

void XXPersonAuthView::toast(const std::string& text)
{
    // The parent is held weakly and may be gone or never set; the message then goes to the shared
    // toast centre.
    if (auto parent = _parentController.lock())
        HUD::zovuToast(*parent, text);
    else
        ui::ToastCenter::defaultCenter().makeToast(text);
}

void XXPersonAuthView::getVcode()
{
    // A number that fails this check sends nothing and starts no hold.
    if (!WQRegex::isMobilphone(_phoneText->text())) {
        toast("请输入正确手机号");
        return;
    }
    const auto me = model::loggedInUser();
    LiveRoomServices::shared().getPhoneCaptcha(_phoneText->text(), 5, me ? me->ID : 0,
                                               m_scope.bind([this](int64_t code, const std::string& message) {
                                                   // Code 1 passes silently; with any other code the
                                                   // reply's own message is shown.
                                                   if (code != 1)
                                                       toast(message);
                                               }));
    // Runs straight after sending, without waiting for the reply, so the button is already held
    // while the request is under way. A refused request holds it just as long.
    changeVcode();
}

void XXPersonAuthView::changeVcode()
{
    char text[64];
    // Stores the end of the hold rather than a remaining count, so makeTime can work out the rest
    // at any moment. At 1000.75 the text is 1060.750000.
    std::snprintf(text, sizeof text, "%f", now() + kCodeHold);
    auto& defaults = platform::UserDefaults::standard();
    defaults.set(kCodeTimeKey, std::string(text));
    defaults.synchronize();
    makeTime();
}

void XXPersonAuthView::makeTime()
{
    // atoll stops at the decimal point, so 1060.750000 is read as 1060, and a text with no leading
    // number as 0, which means no hold. With the clock at 1000.75 the rest is 59.25 and the title
    // shows 59; during the last second it shows 0.
    const int64_t until = std::atoll(platform::UserDefaults::standard().stringForKey(kCodeTimeKey).c_str());
    const double t = now();
    if (until > 0 && double(until) > t) {
        char title[32];
        std::snprintf(title, sizeof title, "%d秒", int(double(until) - t));
        _vcodeButton->setTitle(title, ui::ControlStateNormal);
        _vcodeButton->setEnabled(false);
        _vcodeButton->setTitleColor(kCodeHeld, ui::ControlStateNormal);
        // The button has just been disabled, so the held colour is needed for that state too.
        _vcodeButton->setTitleColor(kCodeHeld, ui::ControlStateDisabled);
        _vcodeButton->setBorderColor(kCodeHeld);
        // Each tick reads the stored time and the clock again, so a late tick does not make the
        // countdown drift. The chain ends once the time has passed, as the branch below posts
        // nothing.
        platform::MainLoop::main().postDelayed(std::chrono::seconds(1), m_scope.bind([this] { makeTime(); }), this, kMakeTimeKey);
        return;
    }
    _vcodeButton->setTitle(kCodeTitle, ui::ControlStateNormal);
    _vcodeButton->setTitleColor(kCodeReady, ui::ControlStateNormal);
    _vcodeButton->setBorderColor(kPurple);
    _vcodeButton->setEnabled(true);
}

void XXPersonAuthView::makeSure()
{
    // Taken once, so the number checked, sent and later masked is the same one even if the field
    // is edited while the request runs.
    const std::string phone = _phoneText->text();
    if (!WQRegex::isMobilphone(phone)) {
        toast("请输入正确手机号");
        return;
    }
    // Six characters as the platform counts them, not six bytes.
    if (platform::utf16::length(_vcodeText->text()) != 6) {
        toast("请输入正确验证码");
        return;
    }
    LiveRoomServices::shared().liveZovuOwnerAuth(
        {{"vcode", _vcodeText->text()}, {"user_mobile", phone}},
        m_scope.bind([this, phone](bool success, const nlohmann::json& reply) {
            // A failure leaves the card open for another try; a reply that is not a string falls
            // back to a general network message.
            if (!success) {
                toast(reply.is_string() ? reply.get<std::string>() : std::string("网络连接异常"));
                return;
            }
            ui::ToastCenter::defaultCenter().makeToast("认证成功");
            const auto me = model::loggedInUser();
            const int64_t id = me ? me->ID : 0;
            // Only a masked number is kept on the device.
            auto& defaults = platform::UserDefaults::standard();
            defaults.set("MOBILE_PHONE_" + std::to_string(id), maskedPhone(phone));
            defaults.synchronize();
            if (me) {
                // Set before the refresh below is sent, so the passed check shows on this user
                // without waiting for another reply.
                me->bAuth = true;
                // The server has the last word on whether the check holds.
                // The user's, not the card's: it lands though the card has gone.
                auto checked = [](bool ok, std::shared_ptr<VMUserItem> user) {
                    // Looks the user up again when the reply comes: after a logout there is nobody
                    // to mark, and after a change of account the ids differ. A failed refresh
                    // keeps the value set above.
                    const auto current = model::loggedInUser();
                    if (ok && user && current && current->ID == user->ID)
                        current->bAuth = user->bAuth;
                };
                LiveRoomServices::shared().GetUserInfo(id, platform::UserSession::bound(checked));
            }
            dimiss();
        }));
}

void XXPersonAuthView::dimiss()
{
    // Only y changes: -280 puts the whole card above the top edge. The view is removed in the
    // completion, so the slide can be seen first.
    const ui::Rect card = _theView->frame();
    ui::UIView* view = _theView.get();
    ui::UIView::animate(
        kSlide, [view, card] { view->setFrame(ui::Rect(card.x(), -kCardHeight, card.width(), card.height())); },
        m_scope.bind([this](bool) { removeFromSuperview(); }));
}

void XXPersonAuthView::touchesBegan(ui::Point p)
{
    // Either field may have the focus, so both give it up.
    _phoneText->resignFirstResponder();
    _vcodeText->resignFirstResponder();
    ui::UIView::touchesBegan(p);
}

void XXPersonAuthView::keyboardWillZovu(ui::Rect, double duration, int)
{
    const ui::Rect card = _theView->frame();
    ui::UIView* view = _theView.get();
    // Worked out from this view's height, not from the keyboard's frame: 667 points give y =
    // 117.5, and the 280-point card then ends at 397.5.
    const double y = bounds().height() / 2 - 216;
    ui::UIView::animate(duration, [view, card, y] { view->setFrame(ui::Rect(card.x(), y, card.width(), card.height())); });
}

void XXPersonAuthView::keyboardWillHide(ui::Rect, double duration, int)
{
    ui::UIView* view = _theView.get();
    // Computed from the bounds, so no position has to be saved when the keyboard comes up.
    const ui::Point centre{bounds().width() / 2, bounds().height() / 2};
    ui::UIView::animate(duration, [view, centre] { view->setCenter(centre); });
}
