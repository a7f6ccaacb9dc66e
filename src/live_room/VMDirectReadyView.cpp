/*
 * Lays the panel shown before a broadcast over the camera picture and takes the anchor from there
 * into the room. The constructor builds the controls and then asks for the location. beginToPlay()
 * checks authentication and theme, sends the chosen share and applies for the room; applied() gets
 * the answer and either removes the panel and starts the opening animation or unlocks the start
 * button for another try. That button's user-interaction flag doubles as the mark of a running
 * application. Without _controller neither starting nor closing goes ahead.
 */
#include "live_room/VMDirectReadyView.h"

#include "live_room/XXLabel.h"

#include "app_kit/UIViewControllerHUD.h"
#include "foundation/VMCheckIllegalManager.h"
#include "foundation/VMLocationManager.h"
#include "foundation/VMWebClientManager.h"
#include "live_room/LiveRoomServices.h"
#include "live_room/VMDirectSeedingCtrl.h"
#include "live_room/VMDirectShareView.h"
#include "model/ModelContext.h"
#include "model/VMCurrentUserItem.h"
#include "platform/Bundle.h"
#include "platform/OutsideSdk.h"
#include "platform/Utf16.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIFontExtention.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIWindow.h"

namespace {

constexpr double kTopRow = 36;
constexpr double kRowGap = 12;
constexpr double kShareSize = 50;
constexpr double kSharePitch = 90;
const ui::Color kShadow = ui::rgb(0, 0, 0, 0.5);

// The button with tag i shows kSharePictures[i] and shares to kSharePlatforms[i], so both arrays
// must keep the same order.
const char* const kSharePictures[VMDirectReadyView::kShareCount] = {"wechat", "pyq", "weibo"};
// The share service's platform codes of the targets, in button order.
const int32_t kSharePlatforms[VMDirectReadyView::kShareCount] = {1, 2, 0};

ui::Size imageSize(const ui::UIImagePtr& image) { return image ? image->size() : ui::Size{}; }

// x is the button's right edge, so a row can be built leftwards from the edge of the panel. On a
// 320-point panel a 20-point close icon spans 284 to 304, and the next button ends at 272. A null
// image gives a button of zero size.
std::shared_ptr<ui::UIButton> imageButton(const char* name, double x, double y)
{
    const auto image = ui::UIImage::imageNamed(name);
    const ui::Size size = imageSize(image);
    auto button = ui::make<ui::UIButton>(ui::Rect(x - size.width, y, size.width, size.height));
    button->setImage(image, ui::ControlStateNormal);
    return button;
}

// What "ISAUTH" says, read as a boolean; not yet fetched (empty) counts as NO.
bool authRequired()
{
    const std::string value = platform::OutsideSdk::shared().remoteString("ISAUTH");
    if (value.empty())
        return false;
    // The first character alone decides: "YES", "true" and "1" require authentication, "NO",
    // "false" and "0" do not.
    const char c = value.front();
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

} // namespace

VMDirectReadyView::VMDirectReadyView(ui::Rect frame) : ui::UIView(frame)
{
    // The layout comes first because the callback in locate() writes to _locationLabel, which
    // buildLayout() creates.
    buildLayout();
    locate();
}

void VMDirectReadyView::buildLayout()
{
    setBackgroundColor(ui::clearColor());
    const double w = bounds().width();
    _closeBtn = imageButton("closeButton", w - 16, kTopRow);
    _closeBtn->addTarget(this, [this](ui::UIControl&) { dismiss(); }, ui::ControlEventTouchUpInside);
    addSubview(_closeBtn);
    _photoBtn = imageButton("room_ready_camera", _closeBtn->frame().x() - kRowGap, kTopRow);
    _photoBtn->addTarget(this, [this](ui::UIControl&) { changeCaptureDevice(); }, ui::ControlEventTouchUpInside);
    addSubview(_photoBtn);
    _flashBtn = imageButton("room_ready_beauty", _photoBtn->frame().x() - kRowGap, kTopRow);
    _flashBtn->addTarget(this, [this](ui::UIControl&) { changeBeauty(); }, ui::ControlEventTouchUpInside);
    addSubview(_flashBtn);

    const auto pin = ui::UIImage::imageNamed("room_location");
    const ui::Size pinSize = imageSize(pin);
    _locationBtn = ui::make<ui::UIButton>(ui::Rect(16, 46, pinSize.width, pinSize.height));
    _locationBtn->setImage(pin, ui::ControlStateNormal);
    _locationBtn->setAlpha(0.5);
    _locationBtn->addTarget(this, [this](ui::UIControl&) { locate(); }, ui::ControlEventTouchUpInside);
    addSubview(_locationBtn);
    const ui::Rect pinFrame = _locationBtn->frame();
    // Over the camera's picture, which may be as white as the text: a dark
    // outline keeps the place readable.
    auto location = ui::make<XXLabel>(ui::Rect(pinFrame.maxX() + 5, pinFrame.y() + (pinFrame.height() - 16) / 2, 100, 16));
    location->setOutlineColour(ui::rgb(0, 0, 0, 0.7));
    _locationLabel = location;
    // The city stored in the web client stands in until locate() brings a fresh one.
    const std::string city = VMWebClientManager::defaultWebClient().locationCity();
    _locationLabel->setText(city.empty() ? kNoCity : city);
    _locationLabel->setTextColor(ui::whiteColor());
    _locationLabel->setFont(Extention::pingfangRFontWithSize(14));
    addSubview(_locationLabel);

    _textField = ui::make<ui::UITextField>(ui::Rect(0, 128, w, 24));
    _textField->setFont(Extention::pingfangRFontWithSize(23));
    _textField->setTextAlignment(platform::TextAlignment::Center);
    _textField->setTextColor(ui::whiteColor());
    _textField->setBackgroundColor(ui::clearColor());
    _textField->setPlaceholder("你想要直播什么呢?");
    _textField->setPlaceholderTextColor(ui::whiteColor());
    _textField->setPlaceholderShadow(kShadow, ui::Size{0.5, 1});
    addSubview(_textField);

    const double fieldBottom = _textField->frame().maxY();
    auto shadowLine = ui::make<ui::UIView>(ui::Rect(16, fieldBottom + 16, w - 32, 0.5));
    shadowLine->setBackgroundColor(kShadow);
    addSubview(shadowLine);
    // Sits half a point above the shadow line so that the two touch: with the field ending at 152,
    // white covers 167.5 to 168 and the shadow 168 to 168.5.
    auto whiteLine = ui::make<ui::UIView>(ui::Rect(16, fieldBottom + 16 - 0.5, w - 32, 0.5));
    whiteLine->setBackgroundColor(ui::whiteColor());
    addSubview(whiteLine);

    auto invite = ui::make<ui::UILabel>(ui::Rect(0, whiteLine->frame().y() + 68, w, 14));
    invite->setText("邀请朋友捧场^_^");
    invite->setTextAlignment(platform::TextAlignment::Center);
    invite->setTextColor(ui::rgb(254, 254, 254));
    invite->setFont(Extention::pingfangRFontWithSize(14));
    // The panel lies over the camera's picture, often as light as the text.
    invite->setShadowColor(kShadow);
    invite->setLabelShadowOffset(ui::Size{0.5, 1});
    addSubview(invite);

    // Buttons 50 wide at a pitch of 90 leave gaps of 40; three of them take 90 * 2 + 50 = 230
    // points.
    const double shareWidth = kSharePitch * (kShareCount - 1) + kShareSize;
    _shareBg = ui::make<ui::UIView>(
        ui::Rect((ui::mainScreenBounds().width() - shareWidth) / 2, invite->frame().maxY() + 16, shareWidth, kShareSize));
    addSubview(_shareBg);
    for (int64_t i = 0; i < kShareCount; ++i) {
        auto button = ui::make<ui::UIButton>(ui::Rect(kSharePitch * double(i), 0, kShareSize, kShareSize));
        button->setImage(ui::UIImage::imageNamed(kSharePictures[i]), ui::ControlStateNormal);
        button->setTag(i);
        button->setBackgroundColor(ui::rgb(0, 0, 0, 0.4));
        button->imageView().setAlpha(0.6);
        button->setCornerRadius(kShareSize / 2);
        button->setClipsToBounds(true);
        // The handler captures a raw pointer because a shared one, stored in the button's own
        // handler, would make the button own itself and never be freed.
        ui::UIButton* raw = button.get();
        button->addTarget(this, [this, raw](ui::UIControl&) { doShareSelect(*raw); }, ui::ControlEventTouchUpInside);
        _shareBg->addSubview(button);
    }
    // A new panel shares to Moments unless the anchor changes it.
    doShareSelect(*shareButton(kMoments));

    _startBtn = ui::make<ui::UIButton>(ui::Rect(16, _shareBg->frame().maxY() + 32, w - 32, 50));
    _startBtn->setBackgroundColor(ui::rgb(213, 61, 252));
    _startBtn->setCornerRadius(25);
    _startBtn->setClipsToBounds(true);
    _startBtn->titleLabel().setFont(Extention::pingfangRFontWithSize(16));
    _startBtn->setTitle(kStartTitle, ui::ControlStateNormal);
    _startBtn->setTitleColor(ui::whiteColor(), ui::ControlStateNormal);
    _startBtn->addTarget(this, [this](ui::UIControl&) { beginToPlay(); }, ui::ControlEventTouchUpInside);
    addSubview(_startBtn);
}

// Finds a share button by its tag, which is its index in the share arrays; null when no subview of
// the strip bears that tag.
ui::UIButton* VMDirectReadyView::shareButton(int64_t tag) const
{
    for (const auto& view : _shareBg->subviews())
        if (view->tag() == tag)
            return dynamic_cast<ui::UIButton*>(view.get());
    return nullptr;
}

// Flips the panel's own flag and tells the service to switch; the call carries no argument for the
// camera wanted, so the flag is not what selects it.
void VMDirectReadyView::changeCaptureDevice()
{
    _isFront = !_isFront;
    LiveRoomServices::shared().changeCaptureDevice();
}

void VMDirectReadyView::changeBeauty()
{
    _isBeauty = !_isBeauty;
    LiveRoomServices::shared().changeBeauty();
}

// Runs once from the constructor and again on each tap of the pin. The callback is bound to
// m_scope, so an answer that comes after the panel is gone does not touch the label.
void VMDirectReadyView::locate()
{
    VMLocationManager::shareLocationManager().startUpdatingLocationWithSuccess(
        m_scope.bind([this](const platform::Location&, const std::optional<platform::Placemark>& place) {
            // Without a named place the label and the stored city stay as they were.
            if (!place || place->locality.empty())
                return;
            VMWebClientManager::defaultWebClient().setLocationCity(place->locality);
            _locationLabel->setText(place->locality);
        }),
        {});
}

// Keeps at most one target selected. All buttons are reset first and then the pressed one is lit,
// unless it was selected already: a second tap on the same target leaves none, and beginToPlay()
// then shares nothing.
void VMDirectReadyView::doShareSelect(ui::UIButton& pressed)
{
    // Read before the loop, which clears the flag on the pressed button too.
    const bool wasSelected = pressed.isSelected();
    for (const auto& view : _shareBg->subviews()) {
        auto* button = dynamic_cast<ui::UIButton*>(view.get());
        if (!button)
            continue;
        button->setSelected(false);
        button->setBackgroundColor(ui::rgb(0, 0, 0, 0.3));
        button->imageView().setAlpha(0.6);
    }
    if (wasSelected)
        return;
    pressed.setSelected(true);
    pressed.setBackgroundColor(ui::rgb(0, 0, 0, 0.8));
    pressed.imageView().setAlpha(1.0);
}

// The typed text wins; an empty field gives the user's name with a fixed ending, so a user named
// "Ann" gets "Ann开播啦".
std::string VMDirectReadyView::theme() const
{
    if (!_textField->text().empty())
        return _textField->text();
    const auto me = model::loggedInUser();
    return (me ? me->name() : std::string()) + "开播啦";
}

// The checks run in order and each one that fails ends the attempt with the button still active,
// so the anchor can correct the theme and press again. Nothing is shared or applied for until all
// have passed.
void VMDirectReadyView::beginToPlay()
{
    _textField->resignFirstResponder();
    // A start button without interaction means an application is already waiting for its answer,
    // so a second one is not sent.
    if (!_controller || !_startBtn->isUserInteractionEnabled())
        return;
    const auto me = model::loggedInUser();
    if (me && !me->bAuth && authRequired()) {
        _controller->addUserAuth();
        return;
    }
    const std::string typed = _textField->text();
    if (!typed.empty()) {
        // Length is counted in UTF-16 units: a common Chinese character is 1, an emoji beyond the
        // basic plane 2. A text of exactly kThemeLimit units passes.
        if (platform::utf16::length(typed) > kThemeLimit) {
            _controller->zovuToast(kThemeTooLong);
            return;
        }
        if (VMCheckIllegalManager::checkIllegalManager().checkIllegalWordWithString(typed)) {
            // Whatever the system, the anchor is told with a toast.
            _controller->zovuToast(platform::Bundle::main().localizedString("TIP_HAS_CHECK_ILLEGAL", "存在非法字符，请重新输入！"));
            return;
        }
    }
    // The share goes out before the room is applied for, so it does not depend on the answer.
    // doShareSelect() leaves at most one button selected, hence at most one share.
    for (int64_t i = 0; i < kShareCount; ++i) {
        ui::UIButton* target = shareButton(i);
        if (target && target->isSelected() && me) {
            VMDirectShareView::ShareInfo info = VMDirectShareView::setShareInfo(*me);
            // For this target the link is also written into the text, two spaces after the
            // description.
            if (i == kWeibo)
                info.desc = info.desc + "  " + info.url;
            VMDirectShareView::share(kSharePlatforms[i], info);
        }
    }
    // Locked before the request goes out, so that applied() finds the button in its waiting state
    // and can unlock it on failure.
    _startBtn->setUserInteractionEnabled(false);
    _startBtn->setTitle(kApplyingTitle, ui::ControlStateNormal);
    LiveRoomServices::shared().liveZovuApplyRoom(m_delegate, theme(), _locationLabel->text(),
                                                 m_scope.bind([this](bool success, const nlohmann::json& message) {
                                                     // A message that is not a JSON string becomes an
                                                     // empty text, since get<std::string>() throws on
                                                     // other types.
                                                     applied(success, message.is_string() ? message.get<std::string>()
                                                                                          : std::string());
                                                 }));
}

// Ends the application begun in beginToPlay(). A failure shows the message and gives the start
// button back its title and its taps; a success leaves the button locked, because the panel goes
// away.
void VMDirectReadyView::applied(bool success, const std::string& message)
{
    if (!_controller)
        return;
    HUD::hideLoading(*_controller);
    if (!success) {
        _controller->zovuToast(message);
        _startBtn->setUserInteractionEnabled(true);
        _startBtn->setTitle(kStartTitle, ui::ControlStateNormal);
        return;
    }
    VMDirectSeedingCtrl* controller = _controller;
    controller->closeBtn()->setHidden(false);
    // The superview may hold the last reference to the panel, so this one keeps it alive until the
    // method returns.
    const auto keep = shared_from_this();
    removeFromSuperview();
    // The opening animation plays in a square across the middle of the screen.
    const ui::Rect screen = ui::mainScreenBounds();
    // On a 375 by 667 screen the square starts at y = (667 - 375) / 2 = 146.
    auto animation = ui::make<ui::UIImageView>(
        ui::Rect(0, (screen.height() - screen.width()) / 2, screen.width(), screen.width()));
    if (ui::UIWindow* window = ui::UIApplication::sharedApplication().mainWindow())
        window->addSubview(animation);
    controller->changeImagesWithData({{"index", 0}}, animation);
}

// Closes the whole room screen, not just the panel; the capture is stopped only once the screen
// has finished closing.
void VMDirectReadyView::dismiss()
{
    if (!_controller)
        return;
    VMDirectSeedingCtrl* controller = _controller;
    // The completion holds the screen weakly and does not capture the panel, as either may be gone
    // by the time it runs. Locking the reference keeps the screen alive through the clean-up, and
    // if it is gone the clean-up is skipped.
    auto screen = controller->weakAs<VMDirectSeedingCtrl>();
    controller->dismissViewController(true, [screen] {
        auto alive = screen.lock();
        auto* room = alive.get();
        if (!room)
            return;
        room->closeBtn()->setHidden(false);
        room->releaseData();
        LiveRoomServices::shared().stopCapture();
        LiveRoomServices::shared().clearCaptureDelegate();
    });
}

void VMDirectReadyView::touchesBegan(ui::Point p)
{
    // A touch on the panel puts the keyboard away before the base class handles it.
    _textField->resignFirstResponder();
    ui::UIView::touchesBegan(p);
}
