/*
 * Builds the panel shown when a live ends and fills it in afterwards. The constructor reads the
 * variant once and lays out the views, with their texts mostly empty; setCurrentUserItem and
 * setData supply the user and the figures later. Views that belong to one variant stay null in the
 * other, so the filling methods either return early or test the pointer first. Picture downloads
 * and follow requests answer through m_scope, and dismiss hands control back to the controller.
 */
#include "live_room/VMDirectFinishView.h"

#include "app_kit/UIViewControllerHUD.h"
#include "live_room/LiveRoomPanelServices.h"
#include "live_room/VMDirectSeedingCtrl.h"
#include "model/VMTempData.h"
#include "model/VMUserItem.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIFontExtention.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIVisualEffectView.h"
#include "platform/ui/WebImage.h"

namespace {

constexpr int kLightContent = 1;
constexpr double kNameIconGap = 5;
const ui::Color kTitleColour = ui::rgb(216, 61, 255);
const ui::Color kLineColour = ui::rgb(102, 102, 102, 0.5);
const ui::Color kButtonTitleColour = ui::rgb(235, 157, 255);

} // namespace

VMDirectFinishView::VMDirectFinishView(ui::Rect frame) : ui::UIView(frame)
{
    // Must be set before buildLayout, which chooses between the anchor and the viewer layout by
    // it.
    _isMine = VMTempData::instance().isMine;
    ui::UIApplication::sharedApplication().setStatusBarStyle(kLightContent);
    buildLayout();
}

// Gives a white, centred label already added to the panel. Callers that need another colour or
// alignment change it on the returned label.
std::shared_ptr<ui::UILabel> VMDirectFinishView::addLabel(ui::Rect frame, const std::string& text,
                                                          const platform::Font& font)
{
    auto label = ui::make<ui::UILabel>(frame);
    label->setText(text);
    label->setFont(font);
    label->setTextColor(ui::whiteColor());
    label->setTextAlignment(platform::TextAlignment::Center);
    addSubview(label);
    return label;
}

std::shared_ptr<ui::UIButton> VMDirectFinishView::addRoundButton(ui::Rect frame, ui::Color background,
                                                                 const std::string& title, ui::Color titleColour)
{
    auto button = ui::make<ui::UIButton>(frame);
    button->setBackgroundColor(background);
    // The font first: the title is measured when it is set.
    button->titleLabel().setFont(Extention::pingfangMFontWithSize(16));
    button->setTitle(title, ui::ControlStateNormal);
    button->setTitleColor(titleColour, ui::ControlStateNormal);
    // Half the height gives fully round ends: a 51-point button gets a radius of 25.5. Clipping
    // keeps the background inside that shape.
    button->setCornerRadius(frame.height() / 2);
    button->setClipsToBounds(true);
    addSubview(button);
    return button;
}

void VMDirectFinishView::buildLayout()
{
    setBackgroundColor(ui::rgb(0, 0, 0, 0.4));
    // The backdrop takes the size of the screen rather than of the panel's own frame. It is added
    // before any label or button, so those are drawn over it.
    const ui::Rect screen = ui::mainScreenBounds();
    _moView = ui::make<ui::UIView>(screen);
    _moImageView = ui::make<ui::UIImageView>(_moView->bounds());
    _moImageView->setImage(ui::UIImage::imageNamed("maoboli.jpg"));
    _moView->addSubview(_moImageView);
    // Added after the picture, so the blur covers whatever image makeMaoWithUser puts there later.
    _moView->addSubview(ui::make<ui::UIVisualEffectView>(ui::BlurEffectStyle::Dark, _moView->bounds()));
    addSubview(_moView);

    // Only a width of exactly 320 scales the gaps. The title's top offset of 118 becomes 94.4
    // there and stays 118 on other widths; view heights and font sizes are not scaled.
    const double f = screen.width() == 320 ? kNarrowScale : 1.0;
    if (_isMine)
        buildAnchorLayout(f);
    else
        buildViewerLayout(f);
}

// Stacks the views downwards, each offset taken from the bottom edge of the one above, so changing
// one gap moves everything below it. With f = 1 the title spans 118 to 145, the line starts at
// 169, the viewers caption at 273.5, the viewers figure at 311.5 and the two lower captions at
// 373.5.
void VMDirectFinishView::buildAnchorLayout(double f)
{
    const double sw = ui::mainScreenBounds().width();
    const double w = bounds().width();
    const platform::Font caption = Extention::pingfangMFontWithSize(14);
    const platform::Font figure = Extention::pingfangMFontWithSize(25);

    _titleLabel = addLabel(ui::Rect(0, 118 * f, sw, 27), "直播已结束", Extention::pingfangRFontWithSize(27));
    _titleLabel->setTextColor(kTitleColour);
    auto line = ui::make<ui::UIView>(ui::Rect(16, _titleLabel->frame().maxY() + 24 * f, w - 32, 0.5));
    line->setBackgroundColor(kLineColour);
    addSubview(line);
    auto viewers = addLabel(ui::Rect(0, line->frame().maxY() + 104 * f, sw, 14), "总观看人数", caption);
    _seeLabel = addLabel(ui::Rect(0, viewers->frame().maxY() + 24 * f, sw, 25), "", figure);

    const double captionY = _seeLabel->frame().maxY() + 37 * f;
    auto earnings = addLabel(ui::Rect(45, captionY, 150, 14), "新增辉晶", caption);
    earnings->setTextAlignment(platform::TextAlignment::Left);
    // The 150-point box shrinks to its text, so that its centre is the middle of the visible
    // words. The earnings figure is then centred under that point.
    earnings->sizeToFit();
    _moneyLabel = addLabel(ui::Rect(0, earnings->frame().maxY() + 24 * f, sw / 2, 25), "", figure);
    _moneyLabel->setCenter(ui::Point{earnings->center().x, _moneyLabel->center().y});

    auto fans = addLabel(ui::Rect(0, captionY, 150, 14), "新增粉丝数", caption);
    fans->setTextAlignment(platform::TextAlignment::Right);
    fans->sizeToFit();
    const ui::Rect fansFrame = fans->frame();
    // sizeToFit changed the width, so the frame is set again from the right: the caption's right
    // edge lands 43 points from the screen's edge whatever its text measures. The figure below is
    // centred on it afterwards, which is why this comes first.
    fans->setFrame(ui::Rect(sw - 43 - fansFrame.width(), captionY, fansFrame.width(), fansFrame.height()));
    _fansLabel = addLabel(ui::Rect(0, fans->frame().maxY() + 24 * f, sw / 2, 25), "", figure);
    _fansLabel->setCenter(ui::Point{fans->center().x, _fansLabel->center().y});

    _backButton = addRoundButton(ui::Rect(32, _fansLabel->frame().maxY() + 93 * f, sw - 64, 51),
                                 ui::rgb(216, 61, 255, 0.3), "返回首页", kButtonTitleColour);
    _backButton->addTarget(this, [this](ui::UIControl&) { dismiss(); }, ui::ControlEventTouchUpInside);
}

void VMDirectFinishView::buildViewerLayout(double f)
{
    const double sw = ui::mainScreenBounds().width();
    const double w = bounds().width();
    const platform::Font caption = Extention::pingfangMFontWithSize(14);

    // Centred across the screen: on a 375-point width x is (375 - 82) / 2 = 146.5. The radius of
    // 41 is half the side, which makes the picture a circle.
    _headImageView = ui::make<ui::UIImageView>(ui::Rect((sw - 82) / 2, 56 * f, 82, 82));
    _headImageView->setCornerRadius(41);
    _headImageView->setClipsToBounds(true);
    addSubview(_headImageView);
    _nameLabel = addLabel(ui::Rect(0, _headImageView->frame().maxY() + 10 * f, 100, 14), "", caption);
    _nameLabel->setTextAlignment(platform::TextAlignment::Left);
    // Starts with no size because the icon is not known yet; setCurrentUserItem gives it its image
    // and its final frame.
    _sexImageView = ui::make<ui::UIImageView>(ui::Rect(0, 0, 0, 0));
    _sexImageView->setCenter(ui::Point{0, _nameLabel->center().y});
    addSubview(_sexImageView);
    auto line = ui::make<ui::UIView>(ui::Rect(16, _nameLabel->frame().maxY() + 20 * f, w - 32, 0.5));
    line->setBackgroundColor(kLineColour);
    addSubview(line);

    _titleLabel = addLabel(ui::Rect(0, line->frame().maxY() + 65 * f, sw, 27), "直播已结束",
                           Extention::pingfangRFontWithSize(27));
    _titleLabel->setTextColor(kTitleColour);
    auto viewers = addLabel(ui::Rect(0, _titleLabel->frame().maxY() + 57.5 * f, sw, 14), "总观看人数", caption);
    _seeLabel = addLabel(ui::Rect(0, viewers->frame().maxY() + 20 * f, sw, 25), "",
                         Extention::pingfangMFontWithSize(25));

    _focusButton = addRoundButton(ui::Rect(32, _seeLabel->frame().maxY() + 68.5 * f, sw - 64, 50),
                                  ui::rgb(216, 61, 255, 0.3), "关注主播", kButtonTitleColour);
    // The button carries both titles, so setSelected alone switches between following and not
    // following.
    _focusButton->setTitle("取消关注", ui::ControlStateSelected);
    _focusButton->setTitleColor(kButtonTitleColour, ui::ControlStateSelected);
    _focusButton->addTarget(this, [this](ui::UIControl&) { doFocus(); }, ui::ControlEventTouchUpInside);

    _backButton = addRoundButton(ui::Rect(32, _focusButton->frame().maxY() + 12 * f, sw - 64, 51),
                                 ui::rgb(244, 244, 244, 0.1), "返回首页", ui::rgb(210, 210, 210));
    _backButton->addTarget(this, [this](ui::UIControl&) { dismiss(); }, ui::ControlEventTouchUpInside);

    // Runs during construction, while _userID is still 0, so it gives just a starting state.
    // setCurrentUserItem asks again once it has the real ID.
    _isFocus = LiveRoomPanelServices::shared().isFocusWithID(_userID);
    _focusButton->setSelected(_isFocus);
}

// A null user clears m_user but leaves _userID and everything already on screen as they were. For
// the anchor variant the work ends after the backdrop, since the head, name, sex and follow views
// exist only in the viewer layout.
void VMDirectFinishView::setCurrentUserItem(std::shared_ptr<VMUserItem> user)
{
    m_user = std::move(user);
    if (!m_user)
        return;
    _userID = m_user->ID;
    makeMaoWithUser(*m_user);
    if (_isMine)
        return;
    WebImage::setImageWithURL(_headImageView, m_user->smallHeadUrl(), ui::UIImage::imageNamed("Default_Image"));
    _nameLabel->setText(m_user->name());
    _nameLabel->sizeToFit();
    // A sexType of 1 picks nv_icon; every other value, an unset one included, picks nan_icon.
    const auto sex = ui::UIImage::imageNamed(m_user->sexType == 1 ? "nv_icon" : "nan_icon");
    _sexImageView->setImage(sex);
    // If the icon cannot be loaded the pair is laid out with an empty icon size instead of reading
    // a null image.
    const ui::Size icon = sex ? sex->size() : ui::Size{};
    const ui::Rect name = _nameLabel->frame();
    const double sw = ui::mainScreenBounds().width();
    // The name and the icon are centred as a pair.
    const double nameX = (sw - (icon.width + name.width() + kNameIconGap)) / 2;
    // On a 375-point screen with a 60-point name and a 14-point icon, nameX is (375 - 79) / 2 =
    // 148. The icon then starts at 213 and ends at 227, which leaves 148 on the right as well.
    _nameLabel->setFrame(ui::Rect(nameX, name.y(), name.width(), name.height()));
    _sexImageView->setFrame(ui::Rect(nameX + name.width() + kNameIconGap, name.y() + (name.height() - icon.height) / 2,
                                     icon.width, icon.height));
    _isFocus = LiveRoomPanelServices::shared().isFocusWithID(_userID);
    _focusButton->setSelected(_isFocus);
}

// The third text is ignored. The viewer layout makes no earnings or fans label, hence the null
// checks.
void VMDirectFinishView::setData(const std::string& audience, const std::string& money, const std::string&,
                                 const std::string& newfans)
{
    if (_seeLabel)
        _seeLabel->setText(audience);
    if (_moneyLabel)
        _moneyLabel->setText(money);
    if (_fansLabel)
        _fansLabel->setText(newfans);
}

// Tries the disk cache first and downloads only on a miss. With an empty URL, or a download that
// yields no image, the backdrop keeps the picture it has.
void VMDirectFinishView::makeMaoWithUser(const VMUserItem& user)
{
    const std::string url = user.bigHeadUrl();
    if (url.empty())
        return;
    if (auto cached = WebImage::imageFromDiskCache(url)) {
        _moImageView->setImage(cached);
        return;
    }
    WebImage::downloadImage(url, m_scope.bind([this](ui::UIImagePtr image) {
        if (image)
            _moImageView->setImage(image);
    }));
}

// Changes the state before the server answers. From not following, a tap sets _isFocus to true and
// asks to follow; an answer with a code other than 0 sets it back to false and shows the network
// failure text.
void VMDirectFinishView::doFocus()
{
    // Captured by the answer, so a refusal restores the state from before this very tap.
    const bool wasFollowing = _isFocus;
    _isFocus = !_isFocus;
    // A refused follow puts the button back and says so, as collecting a room does.
    LiveRoomPanelServices::shared().follow(_userID, !wasFollowing, m_scope.bind([this, wasFollowing](int64_t code,
                                                                                                  const std::string&) {
        if (_controller)
            HUD::hideLoading(*_controller);
        if (code == 0)
            return;
        _isFocus = wasFollowing;
        _focusButton->setSelected(_isFocus);
        if (_controller)
            _controller->zovuToast(NSObjectXX::kNetworkFailureText);
    }));
    // Reads _isFocus rather than the wanted value, so the button is right even if the answer has
    // already come back inside the call above.
    _focusButton->setSelected(_isFocus);
}

void VMDirectFinishView::dismiss()
{
    ui::UIApplication::sharedApplication().setStatusBarStyle(kLightContent);
    if (!_controller)
        return;
    // Copied to a local so that the calls below do not read the panel's members again, even if
    // dismissing the screen ends the panel's life.
    VMDirectSeedingCtrl* controller = _controller;
    controller->dismissViewController(true);
    controller->closeBtn()->setHidden(false);
    // Comes last, after the close button has been reached through the controller.
    controller->releaseData();
}
