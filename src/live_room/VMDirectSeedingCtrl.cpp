/*
 * Runs the live room screen for both roles: an anchor goes from the pre-live panel to a broadcast,
 * a viewer enters with a login timeout running. viewDidLoad sets up observers and the first
 * viewWillAppear builds the views; after that, service events arrive through m_events, which is
 * bound in m_scope, and work from other threads goes through onMain. The ways out meet in
 * releaseData, which acts once and invalidates m_scope first. A live anchor's dismiss only asks
 * for the figures, and the screen ends when they arrive. A push that covers the room is told from
 * an end by m_isPush.
 */
#include "live_room/VMDirectSeedingCtrl.h"
#include "live_room/LoggedInUserAndRoom.h"
#include "live_room/VMDirectSeedingCtrlFields.h"

#include "app_kit/UIViewControllerHUD.h"
#include "foundation/QNCommon.h"
#include "foundation/VMWebClientManager.h"
#include "live_room/AdmireAnimationView.h"
#include "live_room/LiveRoomServices.h"
#include "live_room/VMDirectCoverView.h"
#include "live_room/VMDirectFinishView.h"
#include "live_room/VMDirectReadyView.h"
#include "live_room/VMDirectRechargeOpener.h"
#include "live_room/VMDirectSeedingCtrlEvents.h"
#include "live_room/VMDirectUserInfoView.h"
#include "live_room/XXLabel.h"
#include "live_room/XXYDanMuView.h"
#include "web_api/ServerURL.h"
#include "model/ModelContext.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMGiftItem.h"
#include "model/VMGiftMessagetItem.h"
#include "model/VMMessageItem.h"
#include "model/VMMicInfoItem.h"
#include "model/VMTempData.h"
#include "model/VMUserItem.h"
#include "model/XXForceReleaseObj.h"
#include "model/XXUserCacheManager.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIFontExtention.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIVisualEffectView.h"
#include "platform/ui/WebImage.h"
#include "web_api/NSObjectXX.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

// These keys name delayed calls on the main loop. Together with the screen as owner they let
// cancelPrevious withdraw one kind, such as the login timeout, while the others stay queued.
constexpr const char* kLoginTipKey = "loginFailedTip";
constexpr const char* kStartFramesKey = "changeImagesWithData";
constexpr const char* kFiguresKey = "zovuFinishInfoData";
constexpr const char* kToastKey = "zovuToast";
constexpr const char* kDismissKey = "dismiss";
constexpr const char* kLostAnchorText = "主播走丢了，请重新寻找";
constexpr const char* kEntryTimeoutText = "进入房间超时,请重试!";
constexpr const char* kOwnerLoginFailedText = "主播登录失败，请重试";
// The close button's distance from the right and the bottom edges.
constexpr double kCloseRight = 12;
constexpr double kCloseBottom = 10;
// The room label: right-aligned, 150 from the right edge, 140 x 12.
constexpr double kRoomLabelInset = 150;
// Inset less width leaves a margin: in a view 375 wide the label starts at 225 and ends at 365, 10
// short of the edge.
constexpr double kRoomLabelWidth = 140;
constexpr double kRoomLabelHeight = 12;
constexpr double kRoomLabelFont = 11;
// The like animation's column at the right edge, above the bottom.
constexpr double kLikeWidth = 160;
constexpr double kLikeHeight = 270;
constexpr double kLikeBottom = 20;

using logged_in_user_and_room::loggedInUser;

using logged_in_user_and_room::currentRoom;

std::shared_ptr<VMUserItem> roomAnchor()
{
    return XXBiliVideoView::roomAnchor();
}

// Replaces the anchor in the shared current room under that room's userListLock. With no current
// room the new anchor is dropped, not kept for a later one.
void setRoomAnchor(std::shared_ptr<VMUserItem> anchor)
{
    const auto room = currentRoom();
    if (!room)
        return;
    std::scoped_lock hold(room->userListLock);
    room->anchorUserItem = std::move(anchor);
}

using seeding_fields::numberOf;
using seeding_fields::textOf;

constexpr const char* kConnectionLostText = "貌似掉线喽~~";

} // namespace

VMDirectSeedingCtrl::VMDirectSeedingCtrl()
{
    // The engine sits behind a shared pointer so that copies of the callable draw from one
    // sequence; an engine captured by value would be cloned with each copy and repeat the same
    // numbers.
    auto engine = std::make_shared<std::mt19937>(std::random_device{}());
    m_random = [engine] { return uint32_t((*engine)()); };
    // Bound once, in the session the screen is made in: nothing the
    // services hold reaches the screen past its end, or past that session.
    m_events = std::make_shared<VMDirectSeedingCtrlEvents>(
        m_scope.bind([this](const VMDirectSeedingCtrlEvents::Event& event) { event(*this); }));
}

VMDirectSeedingCtrl::~VMDirectSeedingCtrl()
{
    // A screen that goes with no road of its own (the app's end, a
    // navigation dropped while a pushed screen covered it) ends here.
    releaseData();
    // The media delegate is held as a bare pointer into m_events, so it has to be withdrawn before
    // m_events goes. The comparison leaves alone a delegate that another screen has set meanwhile.
    if (LiveRoomServices::shared().mediaDelegate() == m_events.get())
        LiveRoomServices::shared().setMediaDelegate(nullptr);
    makeNoOnZan();
    closeNoMoneyAlert();
    endStartAnimation();
    // Delayed calls, timers and observers are registered under this screen's address. They are
    // withdrawn here even if releaseData ran long ago, since that call then returns at once and
    // cancels nothing set up later.
    platform::MainLoop::main().cancelPrevious(this);
    platform::MainLoop::main().cancelTimers(this);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_coverView)
        m_coverView->removeFromSuperview();
    if (_zanView)
        _zanView->removeFromSuperview();
    if (m_biliVideoView)
        m_biliVideoView->forceStop();
}

// Queues fn even when the caller is already on the main thread, so it runs after the current work
// and not inside it. Bound in m_scope, it is dropped if the screen ends before its turn.
void VMDirectSeedingCtrl::onMain(std::function<void(VMDirectSeedingCtrl&)> fn)
{
    platform::MainLoop::main().post(m_scope.bind([this, fn = std::move(fn)] { fn(*this); }));
}

// --- Properties ---------------------------------------------------------------------------

nlohmann::json VMDirectSeedingCtrl::roomIPInfo() const
{
    std::scoped_lock hold(m_infoLock);
    return m_roomIPInfo;
}

// Anything but an object is stored as an empty object, because json's value() throws on other
// types and readers such as getOwnerInfo call it unchecked. The getter hands out a copy under the
// same lock, so a reader never holds a reference into data being replaced.
void VMDirectSeedingCtrl::setRoomIPInfo(nlohmann::json info)
{
    std::scoped_lock hold(m_infoLock);
    m_roomIPInfo = info.is_object() ? std::move(info) : nlohmann::json::object();
}

// Folds every nonzero type to 1, so 7 is stored as 1 and 0 stays 0. The tests for 0 and for 1
// further down therefore cover all the cases between them.
void VMDirectSeedingCtrl::setType(int32_t type)
{
    const int32_t kind = type != 0 ? 1 : 0;
    if (kind != m_type)
        m_type = kind;
}

// Made and added to the view on the first call, so any caller that only wants to enable or hide
// the button may be the one that creates it. The place mixes the view's width with the screen's
// height: a 40 x 40 image on 375 x 667 lands at x 323, y 617. Without the image the button has no
// size.
const std::shared_ptr<ui::UIButton>& VMDirectSeedingCtrl::closeBtn()
{
    if (!m_closeBtn) {
        m_closeBtn = ui::make<ui::UIButton>();
        m_closeBtn->addTarget(this, [this](ui::UIControl&) { dismiss(); }, ui::ControlEventTouchUpInside);
        const ui::UIImagePtr image = ui::UIImage::imageNamed("closeButton");
        m_closeBtn->setImage(image, ui::ControlStateNormal);
        const ui::Size size = image ? image->size() : ui::Size{};
        const ui::Rect screen = ui::mainScreenBounds();
        m_closeBtn->setFrame(ui::Rect(view().bounds().width() - kCloseRight - size.width,
                                      screen.height() - kCloseBottom - size.height, size.width, size.height));
        view().addSubview(m_closeBtn);
    }
    return m_closeBtn;
}

// The label joins _bgView only at the moment it is made; later calls just return it. The first
// call must therefore come after addBgView, as it does in viewWillAppear, or the label is left
// without a parent.
const std::shared_ptr<ui::UILabel>& VMDirectSeedingCtrl::roomIDLabel()
{
    if (!m_roomIDLabel) {
        // A dark outline under the white number, so that it reads over a
        // white picture too.
        auto label = ui::make<XXLabel>(
            ui::Rect(view().bounds().width() - kRoomLabelInset, 0, kRoomLabelWidth, kRoomLabelHeight));
        label->setOutlineColour(ui::Color{0, 0, 0, 0.6});
        m_roomIDLabel = label;
        m_roomIDLabel->setTextColor(ui::whiteColor());
        m_roomIDLabel->setFont(Extention::helRFontWithSize(kRoomLabelFont));
        m_roomIDLabel->setTextAlignment(platform::TextAlignment::Right);
        m_roomIDLabel->setShadowColor(ui::Color{0.4, 0.4, 0.4, 0.6});
        m_roomIDLabel->setLabelShadowOffset(ui::Size{0, 1});
        if (_bgView)
            _bgView->addSubview(m_roomIDLabel);
    }
    return m_roomIDLabel;
}

void VMDirectSeedingCtrl::showOverRoom(const std::shared_ptr<ui::UIView>& panel)
{
    view().addSubview(panel);
}

void VMDirectSeedingCtrl::setCloseButtonHidden(bool hidden)
{
    closeBtn()->setHidden(hidden);
}

// Moves the button so that its right edge lies at the given x, keeping height and size: 300 with a
// button 40 wide puts its left edge at 260.
void VMDirectSeedingCtrl::placeCloseButtonRightAt(double right)
{
    const auto& close = closeBtn();
    const ui::Rect f = close->frame();
    close->setFrame(ui::Rect(right - f.width(), f.y(), f.width(), f.height()));
}

void VMDirectSeedingCtrl::setRoomNumberText(const std::string& text)
{
    roomIDLabel()->setText(text);
}

void VMDirectSeedingCtrl::showRoomNumber()
{
    roomIDLabel()->setHidden(false);
}

void VMDirectSeedingCtrl::placeRoomNumberAtY(double y)
{
    const auto& label = roomIDLabel();
    const ui::Rect f = label->frame();
    label->setFrame(ui::Rect(f.x(), y, f.width(), f.height()));
}

bool VMDirectSeedingCtrl::loginTipPending() const
{
    return _loginTip != 0;
}

// --- Loading and appearing -------------------------------------------------------------

void VMDirectSeedingCtrl::viewDidLoad()
{
    BSViewController::viewDidLoad();
    _canAlert = true;
    const auto user = loggedInUser();
    // Only a user whose name is still empty has the profile fetched. The answer fills in the
    // fields of the shared session user, so other screens holding that object see them too.
    if (user && user->name().empty()) {
        // The loading mask is the screen's; the profile is the session's, whose
        // answer lands whether or not the screen is still up.
        auto hideLoading = m_scope.bind([this] { HUD::hideLoading(*this); });
        auto answered = [hideLoading](bool success, std::shared_ptr<VMUserItem> found) mutable {
            // The mask goes first, before the answer is judged, so that a failed or unusable
            // answer takes it down as well. The user is then read afresh, because the one logged
            // in now need not be the one the request was made for.
            hideLoading();
            const auto me = loggedInUser();
            // The profile is the asked user's only.
            if (!success || !found || !me || me->ID != found->ID)
                return;
            me->setPhoneNum(found->storedPhoneNum());
            me->setName(found->name());
            me->bAuth = found->bAuth;
            me->sexType = found->sexType;
            me->setUserIntro(found->userIntro());
            me->birthDay = found->birthDay;
            me->birthMonth = found->birthMonth;
            me->birthYear = found->birthYear;
        };
        LiveRoomServices::shared().GetUserInfo(user->ID, platform::UserSession::bound(std::move(answered)));
    }
    QNCommon::setIsRoomCtroller(true);
    makeCallCenter();
    QNCommon::clearLiveURL();
    _changeMainMicGesture = std::make_shared<ui::UITapGestureRecognizer>(
        m_scope.bind([this](ui::UIGestureRecognizer&) { doChangeMainMic(); }));
    auto& center = platform::NotificationCenter::defaultCenter();
    // The log-out's notice comes once its session has ended, so these are
    // not bound in the scope: the end removes them (removeObserver) instead.
    center.addObserver("LOGOUT_NOTIFICATION", this, [this](const platform::Notification&) { reCeiveLogout(); });
    center.addObserver("NETCHANGED", this, [this](const platform::Notification& note) { netnWorkChanged(note); });
    _isFirst = true;
    m_isLoginRoomSuc = false;
    m_isPush = false;
    m_currentIndex = 1;
    // An anchor's capture starts at loading, well before any broadcast, so that the pre-live panel
    // has a running camera beneath it. The view that shows the picture is handed over later, by
    // setupVideoView.
    if (VMTempData::instance().isMine) {
        addAnchorBackdrop();
        LiveRoomServices::shared().startCapture();
        platform::UserDefaults::standard().set("IS_RESTART_RECORD", false);
    }
    LiveRoomServices::shared().setMediaDelegate(m_events.get());
    view().setBackgroundPattern(ui::UIImage::imageNamed("maoboli.jpg"));
    observeApplication();
    m_isCanChange = true;
}

// Added in viewDidLoad, before addBgView brings the room's own layers, so the blurred portrait
// stays underneath them. A user without a large portrait gets the blur over an empty picture.
void VMDirectSeedingCtrl::addAnchorBackdrop()
{
    const ui::Rect screen = ui::mainScreenBounds();
    auto photo = ui::make<ui::UIImageView>(screen);
    photo->setContentMode(ui::ContentMode::ScaleAspectFill);
    photo->setClipsToBounds(true);
    if (const auto me = loggedInUser(); me && !me->bigHeadUrl().empty())
        WebImage::setImageWithURL(photo, me->bigHeadUrl());
    photo->addSubview(ui::make<ui::UIVisualEffectView>(ui::BlurEffectStyle::Light, ui::Rect(0, 0, screen.width(), screen.height())));
    view().addSubview(photo);
}

void VMDirectSeedingCtrl::viewWillAppear(bool animated)
{
    BSViewController::viewWillAppear(animated);
    ui::UIView::setAnimationsEnabled(true);
    auto& app = ui::UIApplication::sharedApplication();
    app.setIdleTimerDisabled(true);
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(true, animated);
    app.setStatusBarStyle(1);
    if (platform::UserDefaults::standard().integerForKey("getDanmuPrice") == 0)
        LiveRoomServices::shared().getDanmuPrice();

    const bool isMine = VMTempData::instance().isMine;
    // The delegates are claimed on each appearance, not just the first, because viewWillDisappear
    // gives them up when another screen covers the room. claimRoomClient may decline: an anchor
    // who has not started yet takes no room events.
    LiveRoomServices::shared().setWebDelegate(m_events);
    claimRoomClient();
    LiveRoomServices::shared().setMediaDelegate(m_events.get());
    LiveRoomServices::shared().setIsMine(isMine);
    // False in one case only: a viewer in a room of type 1.
    LiveRoomServices::shared().setIsFangjian(isMine || m_type == 0);

    if (_isFirst) {
        observeAudioSession();
        // Only a viewer has a login to wait for on entry. The timer is withdrawn by the login's
        // success or failure and by the end of the screen; if it fires first, loginFailedTip
        // closes the room.
        if (!isMine)
            _loginTip = platform::MainLoop::main().postDelayed(kLoginTimeout, m_scope.bind([this] { loginFailedTip(); }), this,
                                                               kLoginTipKey);
        _isDraw = true;
        VMTempData::instance().isDraw = true;
        // The order of these three calls matters. The close button is made first, so that
        // addBgView can lift it above the full-screen background it adds; the room label comes
        // after, since it needs _bgView as its parent.
        closeBtn();
        addBgView();
        roomIDLabel();
        if (isMine) {
            setRoomAnchor(loggedInUser());
            getOwnerInfo();
        } else {
            // Without the list's anchor (the followed list gives none) the
            // anchor the room service built from the entry stays.
            if (m_yeUserItem)
                setRoomAnchor(m_yeUserItem);
            // Reads the anchor back from the room instead of using m_yeUserItem, so the cover gets
            // the right one in both cases: the list's anchor just stored, or the one already in
            // the room.
            m_coverView->setLiveZovuUserInfo(roomAnchor());
            m_yeUserItem.reset();
        }
        getRoomList();
        LiveRoomServices::shared().getTotalAccount();
        if (isMine) {
            // The pre-live panel brings its own close button, so the room's controls wait.
            // startPlayWithRoomItem shows the cover again, and the owner login's success shows the
            // room number.
            m_closeBtn->setHidden(true);
            m_roomIDLabel->setHidden(true);
            m_readyView = ui::make<VMDirectReadyView>(view().bounds());
            m_readyView->setDelegate(m_events);
            m_readyView->setController(this);
            view().addSubview(m_readyView);
            m_coverView->setHidden(true);
        } else {
            _panGesture = makePanGesture();
            view().addGestureRecognizer(_panGesture);
        }
        _isFirst = false;
    } else if (m_coverView) {
        m_coverView->startAnimationIfNeeded();
    }
    // Runs on every appearance, so a balance changed on a screen pushed over the room, such as the
    // recharge screen, is taken up on the way back.
    if (m_onBalance)
        m_onBalance();
}

// Stacks the room from back to front: the video, a paging scroll view over it, and in that the
// cover with the danmaku lane and the like animation. The lane and the like animation of an
// earlier build are taken down before new ones are made.
void VMDirectSeedingCtrl::addBgView()
{
    const ui::Rect screen = ui::mainScreenBounds();
    const double width = view().bounds().width();
    _bgView = ui::make<ui::UIView>(screen);
    _bgView->addSubview(setupVideoView());
    m_scrollView = ui::make<ui::UIScrollView>(screen);
    m_scrollView->setShowsHorizontalScrollIndicator(false);
    m_scrollView->setShowsVerticalScrollIndicator(false);
    m_scrollView->setBounces(false);
    m_scrollView->setPagingEnabled(true);
    // Two pages, of which the first is empty and the second holds the cover. At a width of 375 the
    // content is 750 wide, the cover lies at 375 and the scrolling starts there; dragging back to
    // 0 slides the cover away and leaves the bare video.
    m_scrollView->setContentSize(ui::Size{width * 2, screen.height()});
    m_scrollView->setContentOffset(ui::Point{width, 0});
    m_coverView = ui::make<VMDirectCoverView>(ui::Rect(width, 0, screen.width(), screen.height()));
    m_coverView->setClipsToBounds(true);
    m_coverView->setController(this);
    m_scrollView->addSubview(m_coverView);
    // The danmaku lane lets touches through to the overlay, so its bubbles' heads take none.
    if (_danMuView) {
        _danMuView->stopDanMu();
        _danMuView->removeFromSuperview();
    }
    _danMuView = ui::make<XXYDanMuView>(ui::Rect(0, 80, width, 200));
    _danMuView->setParentController(weak_from_this());
    _danMuView->setBackgroundColor(ui::clearColor());
    _danMuView->setUserInteractionEnabled(false);
    m_coverView->addSubview(_danMuView);
    m_danmakuLane = _danMuView;
    _bgView->addSubview(m_scrollView);
    view().addSubview(_bgView);
    makeChangeCover();
    if (_zanView)
        _zanView->removeFromSuperview();
    _zanView = ui::make<AdmireAnimationView>(std::static_pointer_cast<ui::UIView>(m_coverView));
    _zanView->setFrame(ui::Rect(screen.width() - kLikeWidth, screen.height() - kLikeHeight - kLikeBottom, kLikeWidth,
                                kLikeHeight));
    m_coverView->addSubview(_zanView);
    m_likeAnimation = _zanView;
    if (m_closeBtn)
        view().bringSubviewToFront(m_closeBtn.get());
    if (m_roomIDLabel)
        view().bringSubviewToFront(m_roomIDLabel.get());
}

// Gives an anchor a plain view for the services to draw the camera preview in, and a viewer a
// player. The player takes no touches, and m_biliVideoView stays null for an anchor, which is why
// its users check it.
std::shared_ptr<ui::UIView> VMDirectSeedingCtrl::setupVideoView()
{
    const ui::Rect screen = ui::mainScreenBounds();
    if (VMTempData::instance().isMine) {
        _preView = ui::make<ui::UIView>(screen);
        LiveRoomServices::shared().setPreView(_preView);
        return _preView;
    }
    m_biliVideoView = ui::make<XXBiliVideoView>(screen);
    auto mic = std::make_shared<VMMicInfoItem>();
    mic->micIndex = 1;
    mic->setSpeakerUserItem(roomAnchor());
    m_biliVideoView->setMicInfoItem(mic);
    m_biliVideoView->setUserInteractionEnabled(false);
    // The address already known to the screen wins. If it is missing or empty on the first build,
    // the entry's "url" is used, and an empty one there becomes no address at all. _isFirst is
    // still true at that point, because viewWillAppear lowers it only after addBgView has run.
    std::optional<std::string> url = m_pullUrl;
    // A screen rebuilt for a swipe waits for the new room's address.
    if ((!url || url->empty()) && _isFirst) {
        const std::string fromEntry = textOf(roomIPInfo(), "url");
        url = fromEntry.empty() ? std::nullopt : std::optional<std::string>(fromEntry);
    }
    m_biliVideoView->setPullUrl(url);
    return m_biliVideoView;
}

void VMDirectSeedingCtrl::getOwnerInfo()
{
    // Fills the cover's header, so it needs addBgView to have run; without a cover it does
    // nothing. It is called once at an anchor's first appearance and again after a viewer's login,
    // when the room's data may have changed.
    if (!m_coverView)
        return;
    const bool isMine = VMTempData::instance().isMine;
    const bool liveZovu = VMTempData::instance().iRoomType;
    const auto me = loggedInUser();
    const std::shared_ptr<VMUserItem> user = isMine ? std::static_pointer_cast<VMUserItem>(me) : roomAnchor();
    m_coverView->setLiveZovuUserInfo(user);
    m_coverView->setRoomType(liveZovu ? 1 : 0);
    const nlohmann::json info = roomIPInfo();
    const std::string topic = NSObjectXX::URLDecodedString(info.value("topic", nlohmann::json()));
    if (liveZovu) {
        const int64_t id = user ? user->ID : 0;
        // Compares the objects, not the ids: when the room's user is the very session user, the
        // cover is marked as followed without a lookup.
        if (user && me && user.get() == me.get()) {
            m_coverView->setFollow(true);
        } else {
            // The value returned at once is shown first, and the callback corrects it when the
            // answer comes. By then the cover may be gone, hence the check inside.
            m_coverView->setFollow(XXUserCacheManager::instance().isFocusWithIDCallBack(
                id, m_scope.bind([this](bool following, std::shared_ptr<VMUserItem>) {
                    if (m_coverView)
                        m_coverView->setFollow(following);
                })));
        }
        m_coverView->setRoomInfo(id, topic, "");
    } else {
        m_coverView->setRoomInfo(numberOf(info, "roomid"), topic,
                                 model::hallPictureUrl(textOf(info, "dpic")));
    }
}

// --- The anchor's way to the broadcast -------------------------------------------------

void VMDirectSeedingCtrl::changeImagesWithData(const nlohmann::json& data, std::shared_ptr<ui::UIImageView> view)
{
    // Each call shows one picture and queues the next call with the index raised by one: index 3
    // loads daban_00003-min and queues 4. At kStartFrames the view is removed and nothing more is
    // queued, which ends the chain.
    if (!view)
        return;
    const int index = data.value("index", 0);
    if (index >= kStartFrames) {
        view->removeFromSuperview();
        return;
    }
    // Remembered weakly, so that endStartAnimation can find the view in mid-run without keeping it
    // alive once the animation is over.
    m_startFrames = view;
    char name[32];
    std::snprintf(name, sizeof name, "daban_%05d-min", index);
    // Read from the file each time and kept by nobody but the view.
    const auto path = ui::UIImage::bundle().pathForResource(name, "png");
    view->setImage(path ? ui::UIImage::imageWithContentsOfFile(path->string()) : nullptr);
    platform::MainLoop::main().postDelayed(
        kStartFrameStep, m_scope.bind([this, index, view] { changeImagesWithData({{"index", index + 1}}, view); }),
        this, kStartFramesKey);
}

// The queued frame goes first: it holds the view strongly and would carry the chain on with a view
// no longer on screen. Calling this with no animation running is harmless, as lock() then gives
// null.
void VMDirectSeedingCtrl::endStartAnimation()
{
    platform::MainLoop::main().cancelPrevious(this, kStartFramesKey);
    if (const auto view = m_startFrames.lock())
        view->removeFromSuperview();
    m_startFrames.reset();
}

void VMDirectSeedingCtrl::startPlayWithRoomItem(const std::shared_ptr<VMRoomItem>& roomItem,
                                                const nlohmann::json& info)
{
    // The order here is a rule. m_anchorInRoom has to be set before claimRoomClient, which
    // otherwise declines for an anchor, and both the room data and the claim must be in place
    // before the login is sent, because the success handler reads the topic from that data.
    _roomItem = roomItem;
    m_broadcasting = true;
    m_anchorInRoom = true;
    setRoomIPInfo(info);
    // In the room from here: the owner login's answer and the room's records are this screen's.
    claimRoomClient();
    LiveRoomServices::shared().liveZovuOwnerLogin(roomItem, info);
    if (m_coverView)
        m_coverView->setHidden(false);
}

void VMDirectSeedingCtrl::OnLiveZovuOwnerLoginSucceed(int64_t)
{
    // The room kernel's thread: only the atomic flag and the services here.
    VLOG_INFO("主播登陆成功!!!!!");
    m_isLoginRoomSuc = true;
    LiveRoomServices::shared().LiveZovuGiftList();
    // Views are touched on the main loop only. The user and the room data are read when the queued
    // work runs, not captured here, so it shows what is current then, and it is dropped if the
    // screen has ended.
    onMain([](VMDirectSeedingCtrl& room) {
        room.closeBtn()->setEnabled(true);
        const auto me = loggedInUser();
        const nlohmann::json info = room.roomIPInfo();
        if (room.m_coverView)
            room.m_coverView->setRoomInfo(me ? me->ID : 0,
                                          NSObjectXX::URLDecodedString(info.value("topic", nlohmann::json())), "");
        room.roomIDLabel()->setHidden(false);
    });
}

void VMDirectSeedingCtrl::OnLiveZovuOwnerLoginFail(int64_t, int32_t, const std::string& reason)
{
    VLOG_INFO("主播登陆失败");
    // On the main thread the failure is handled before this returns; from any other it is queued.
    // The lambda copies the reason, since the caller's string need not outlive the call.
    if (platform::isMainThread())
        ownerLoginFailed(reason);
    else
        onMain([reason](VMDirectSeedingCtrl& room) { room.ownerLoginFailed(reason); });
}

// The failure comes after startPlayWithRoomItem has marked the broadcast and the room as begun, so
// releaseData still stops the speaker and leaves the room, although no login succeeded.
void VMDirectSeedingCtrl::ownerLoginFailed(const std::string& reason)
{
    m_isLoginRoomSuc = false;
    closeBtn()->setEnabled(true);
    zovuToast(reason.empty() ? kOwnerLoginFailedText : reason);
    dismissViewController(true);
    releaseData();
}

// --- The viewer's login -----------------------------------------------------------------

void VMDirectSeedingCtrl::cancelLoginTip()
{
    // Zero stands for "no timeout pending", which is what loginTipPending reports, so the handle
    // is cleared together with the queued call.
    platform::MainLoop::main().cancelPrevious(this, kLoginTipKey);
    _loginTip = 0;
}

void VMDirectSeedingCtrl::loginFailedTip()
{
    // The timer has just fired, so there is nothing left to cancel; clearing the handle is enough
    // for loginTipPending to answer correctly.
    _loginTip = 0;
    HUD::hideLoading(*this);
    dismissViewController(true);
    releaseData();
    // setType keeps the type at 0 or 1, so this choice is complete: type 1 says the anchor is
    // lost, type 0 that entering took too long.
    zovuToast(m_type == 1 ? kLostAnchorText : kEntryTimeoutText);
    closeBtn()->setEnabled(true);
}

void VMDirectSeedingCtrl::OnLoginRoomSucc()
{
    m_isLoginRoomSuc = true;
    // Without this the timeout would still fire and throw the viewer out of a room already joined.
    cancelLoginTip();
    if (const auto room = currentRoom())
        room->roomIPInfo = roomIPInfo();
    getOwnerInfo();
    // The key reads the other way round from its name: true means that the guide has already been
    // shown. showFirstGuide sets it, so the guide appears once.
    if (!platform::UserDefaults::standard().boolForKey("IS_FIRST_IN_ROOM"))
        showFirstGuide();
    LiveRoomServices::shared().LiveZovuGiftList();
    closeBtn()->setEnabled(true);
}

void VMDirectSeedingCtrl::OnLoginRoomFailed(int32_t, const std::optional<std::string>& reason)
{
    m_isLoginRoomSuc = false;
    HUD::hideLoading(*this);
    cancelLoginTip();
    // A missing reason and an empty one are treated alike and give the lost-anchor text.
    zovuToast(reason && !reason->empty() ? *reason : kLostAnchorText);
    dismissViewController(true);
    releaseData();
    closeBtn()->setEnabled(true);
}



void VMDirectSeedingCtrl::zovuToast(const std::string& text)
{
    HUD::zovuToast(*this, text);
}

// --- Leaving --------------------------------------------------------------------------

void VMDirectSeedingCtrl::dismiss()
{
    // An anchor on air does not leave yet. The figures are requested, the broadcast is stopped,
    // and the screen stays up until OnGetLiveZovuData brings the finish panel. Since the flag is
    // lowered here, a second dismiss before the figures arrive takes the road below and closes at
    // once.
    if (VMTempData::instance().isMine && m_isLoginRoomSuc) {
        LiveRoomServices::shared().GetLiveZovuData();
        stopBroadcast();
        m_isLoginRoomSuc = false;
        return;
    }
    m_isLoginRoomSuc = false;
    releaseData();
    dismissViewController(true);
    VLOG_INFO("#########dismiss");
}

void VMDirectSeedingCtrl::OnGetLiveZovuData(const std::string& audience, const std::string& money,
                                            const std::string& relation, const std::string& newfans)
{
    auto& loop = platform::MainLoop::main();
    // A lost connection may have queued a toast and a dismiss; left in place, they would close the
    // screen under the finish panel.
    loop.cancelPrevious(this, kToastKey);
    loop.cancelPrevious(this, kDismissKey);
    auto* nav = navigationController();
    // With the room on top, or outside any navigation, the figures are shown immediately.
    // Otherwise the stack is first popped to its root without animation, and the figures follow
    // after kFiguresWait.
    if (!nav || nav->topViewController() == this) {
        zovuFinishInfoData(audience, money, relation, newfans);
        return;
    }
    nav->popToRootViewController(false);
    // Made before its figures are shown: while m_finishView is set, OnConnetAbortTip queues no
    // departure for a type 1 room, and zovuFinishInfoData uses this view instead of making
    // another.
    m_finishView = ui::make<VMDirectFinishView>(ui::mainScreenBounds());
    loop.postDelayed(
        kFiguresWait,
        m_scope.bind([this, audience, money, relation, newfans] { zovuFinishInfoData(audience, money, relation, newfans); }),
        this, kFiguresKey);
}

void VMDirectSeedingCtrl::zovuFinishInfoData(const std::string& audience, const std::string& money,
                                             const std::string& relation, const std::string& newfans)
{
    auto& loop = platform::MainLoop::main();
    loop.cancelPrevious(this, kToastKey);
    loop.cancelPrevious(this, kDismissKey);
    HUD::hideLiveLoading(*this);
    closeBtn()->setHidden(true);
    if (!m_finishView)
        m_finishView = ui::make<VMDirectFinishView>(ui::mainScreenBounds());
    const bool isMine = VMTempData::instance().isMine;
    m_finishView->setIsMine(isMine);
    m_finishView->setController(this);
    m_finishView->setCurrentUserItem(isMine ? std::static_pointer_cast<VMUserItem>(loggedInUser()) : roomAnchor());
    if (m_coverView)
        m_coverView->textField()->resignFirstResponder();
    m_finishView->setData(audience, money, relation, newfans);
    // The panel goes beside the room's view, not inside it, so that removeAllView on the room's
    // view does not take it down. If the room's view has no parent, the panel is not put on
    // screen.
    if (ui::UIView* parent = view().superview())
        parent->addSubview(m_finishView);
    // Comes last because it tears the room down and leaves it, while the lines above still read
    // the cover and the room's anchor.
    releaseData();
}

// True means that dismiss has taken the back action over, which happens only for an anchor on air.
// After that first call the flag is down, so a second back returns false.
bool VMDirectSeedingCtrl::handleBack()
{
    if (!VMTempData::instance().isMine || !m_isLoginRoomSuc)
        return false;
    dismiss();
    return true;
}

void VMDirectSeedingCtrl::stopBroadcast()
{
    // Both dismiss and releaseData come through here for an anchor. The flag, raised by
    // startPlayWithRoomItem and lowered before the call, gives one stopSpeaker for each start and
    // none for a broadcast that never began.
    if (!m_broadcasting)
        return;
    m_broadcasting = false;
    LiveRoomServices::shared().stopSpeaker();
}

void VMDirectSeedingCtrl::releaseData()
{
    // Several roads lead here, often two for one departure, such as dismiss and then
    // viewDidDisappear. The flag is set before any teardown, so a call that comes back in from one
    // of the steps below returns too.
    if (m_released)
        return;
    VLOG_INFO("releaseData");
    m_released = true;
    // Invalidated ahead of the teardown, so that no late answer or queued call bound in the scope
    // runs against views already taken apart.
    m_scope.invalidate();
    // Cards opened in the room act for it: they go with it, and so does the
    // start animation, which lies on the window above every screen.
    VMDirectUserInfoView::dismissCardsOf(this);
    closeNoMoneyAlert();
    endStartAnimation();
    if (m_coverView)
        m_coverView->releaseData();
    if (m_biliVideoView) {
        m_biliVideoView->forceStop();
        m_biliVideoView->removeMao();
        m_biliVideoView->removeFromSuperview();
        m_biliVideoView.reset();
    }
    platform::MainLoop::main().cancelPrevious(this, kToastKey);
    platform::MainLoop::main().cancelPrevious(this, kDismissKey);
    stopGiftTimer();
    if (_danMuView) {
        _danMuView->stopDanMu();
        _danMuView->removeFromSuperview();
        // m_danmakuLane is a second reference to the lane made in addBgView. It is cleared only
        // while it still names this lane, so one put there by others stays.
        if (m_danmakuLane == _danMuView)
            m_danmakuLane.reset();
        _danMuView.reset();
    }
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    _callCenter.reset();
    // Leaving is the end's: the room, and an anchor's broadcast (one that
    // never started has no room to leave).
    if (VMTempData::instance().isMine)
        stopBroadcast();
    if (inRoom())
        LiveRoomServices::shared().LogOutRoom();
}

void VMDirectSeedingCtrl::removeAllView(ui::UIView& view)
{
    // Walks a copy of the list, because removing a child changes the parent's own list during the
    // loop. Each child's subtree is emptied before the child itself is removed.
    for (const auto& sub : std::vector(view.subviews())) {
        removeAllView(*sub);
        sub->removeFromSuperview();
    }
}

void VMDirectSeedingCtrl::viewWillDisappear(bool animated)
{
    BSViewController::viewWillDisappear(animated);
    HUD::hideLiveLoading(*this);
    LiveRoomServices::shared().setMediaDelegate(nullptr);
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(false, animated);
    auto& app = ui::UIApplication::sharedApplication();
    app.setStatusBarStyle(1);
    app.setIdleTimerDisabled(false);
    // Under a push the room delegate stays, so a covered room goes on receiving its events; the
    // web delegate below is given up either way. The casts turn m_events into the matching base
    // pointer, and a delegate set by another screen compares unequal and is left in place.
    if (!m_isPush && LiveRoomServices::shared().roomDelegate().get() == static_cast<VMRoomWebClientDelegate*>(m_events.get()))
        LiveRoomServices::shared().setRoomDelegate({});
    if (LiveRoomServices::shared().mediaDelegate() == m_events.get())
        LiveRoomServices::shared().setMediaDelegate(nullptr);
    if (LiveRoomServices::shared().webDelegate().get() == static_cast<VMWebClientDelegate*>(m_events.get()))
        LiveRoomServices::shared().setWebDelegate({});
    // A login ended meanwhile needs no road of its own: the screen is going,
    // and its end (viewDidDisappear) leaves the room.
}

void VMDirectSeedingCtrl::viewDidDisappear(bool animated)
{
    BSViewController::viewDidDisappear(animated);
    if (!m_isPush) {
        // Gone, not covered: whichever road took it, the screen ends here.
        releaseData();
        // releaseData may have run earlier, on dismiss, and then returns at once. These steps are
        // repeated for whatever was opened or registered between that call and now.
        VMDirectUserInfoView::dismissCardsOf(this);
        endStartAnimation();
        cancelLoginTip();
        // The cover was given this screen as a bare pointer, so it is cleared here in case the
        // cover outlives the screen.
        if (m_coverView && m_coverView->controller())
            m_coverView->setController(nullptr);
        LiveRoomServices::shared().stopCapture();
        LiveRoomServices::shared().clearCaptureDelegate();
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        _callCenter.reset();
        if (_panGesture)
            view().removeGestureRecognizer(_panGesture.get());
        if (_changeMainMicGesture)
            view().removeGestureRecognizer(_changeMainMicGesture.get());
        _panGesture.reset();
        _changeMainMicGesture.reset();
        stopGiftTimer();
        removeAllView(view());
        XXForceReleaseObj::forceRelease(this);
        QNCommon::setIsRoomCtroller(false);
    }
    // Applies to a covering push as well as to an end: a gift on show is taken down in both cases,
    // and its queued hiding is cancelled first so that it does not run a second time.
    if (m_coverView) {
        platform::MainLoop::main().cancelPrevious(m_coverView.get(), "hiddenCurrentGift");
        m_coverView->hiddenCurrentGift();
    }
}

void VMDirectSeedingCtrl::viewDidAppear(bool animated)
{
    BSViewController::viewDidAppear(animated);
    // Back on top, so the next disappearance counts as the end of the room unless a new push marks
    // it otherwise.
    m_isPush = false;
    showSongTitle();
}

// --- Room events ------------------------------------------------------------------------

void VMDirectSeedingCtrl::showFirstGuide()
{
    const ui::Rect screen = ui::mainScreenBounds();
    const double w = screen.width();
    const double h = screen.height();
    auto guide = ui::make<ui::UIView>(ui::Rect(0, 0, w, h));
    guide->setUserInteractionEnabled(true);
    const auto sendGift = ui::UIImage::imageNamed("first_sendGift");
    const ui::Size giftSize = sendGift ? sendGift->size() : ui::Size{};
    auto giftView = ui::make<ui::UIImageView>(
        ui::Rect(w - giftSize.width, h - giftSize.height, giftSize.width, giftSize.height));
    giftView->setImage(sendGift);
    guide->addSubview(giftView);
    // The shade stops where the gift picture begins: on a screen 667 high with a picture 60 high
    // it covers the upper 607 and leaves the bottom strip undimmed.
    auto shade = ui::make<ui::UIView>(ui::Rect(0, 0, w, h - giftSize.height));
    shade->setBackgroundColor(ui::Color{0, 0, 0, 0.6});
    const auto upDown = ui::UIImage::imageNamed("fist_upDown");
    const ui::Size upSize = upDown ? upDown->size() : ui::Size{};
    auto upView = ui::make<ui::UIImageView>(ui::Rect((w - upSize.width) / 2, 60, upSize.width, upSize.height));
    upView->setImage(upDown);
    shade->addSubview(upView);
    const auto leftRight = ui::UIImage::imageNamed("fist_leftRight");
    const ui::Size lrSize = leftRight ? leftRight->size() : ui::Size{};
    const double lrWidth = w - 30;
    // Scales the height with the width: on a screen 375 wide the picture gets 345, so a 690 x 200
    // image becomes 100 high. A missing image has width 0 and gets height 0, which avoids dividing
    // by zero.
    const double lrHeight = lrSize.width > 0 ? lrWidth * lrSize.height / lrSize.width : 0;
    auto lrView = ui::make<ui::UIImageView>(ui::Rect(15, h * 0.5, lrWidth, lrHeight));
    lrView->setImage(leftRight);
    shade->addSubview(lrView);
    guide->addSubview(shade);
    guide->setTag(101010);
    // The guide owns its recognizer, and the recognizer owns this lambda; a strong capture would
    // close the circle and the guide would never be freed.
    std::weak_ptr<ui::UIView> weakGuide = guide;
    guide->addGestureRecognizer(std::make_shared<ui::UITapGestureRecognizer>([weakGuide](ui::UIGestureRecognizer&) {
        if (const auto view = weakGuide.lock())
            view->removeFromSuperview();
    }));
    view().addSubview(guide);
    platform::UserDefaults::standard().set("IS_FIRST_IN_ROOM", true);
}

void VMDirectSeedingCtrl::OnUserListRefresh()
{
    // Raised before the checks, so that a refreshed list permits changing even when there is no
    // cover or room to show it in.
    m_isCanChange = true;
    if (!m_coverView)
        return;
    const auto room = currentRoom();
    if (!room)
        return;
    const auto fans = room->getFansList();
    m_coverView->refreshUserList(&fans);
}

void VMDirectSeedingCtrl::reCeiveLogout()
{
    // Lowered first on purpose: with the flag up, dismiss would send a live anchor down the road
    // that waits for the figures. This way it releases the room and closes at once.
    m_isLoginRoomSuc = false;
    dismiss();
}

void VMDirectSeedingCtrl::netnWorkChanged(const platform::Notification& note)
{
    // Only a numeric "status" of 0 closes the room. A status of 1, a string, a missing key or a
    // payload that is not an object is ignored.
    const auto status = note.userInfo.is_object() ? note.userInfo.find("status") : note.userInfo.end();
    if (!note.userInfo.is_object() || status == note.userInfo.end() || !status->is_number()
        || status->get<int64_t>() != 0)
        return;
    m_isLoginRoomSuc = false;
    dismiss();
}

namespace {

std::function<void()>& roomClaimObserver()
{
    static std::function<void()> observer;
    return observer;
}

} // namespace

void VMDirectSeedingCtrl::setRoomClaimObserver(std::function<void()> observer)
{
    roomClaimObserver() = std::move(observer);
}

// A viewer counts as in the room from the start, an anchor only once startPlayWithRoomItem has
// run. The answer decides both whether claimRoomClient takes the room's events and whether
// releaseData has a room to leave.
bool VMDirectSeedingCtrl::inRoom() const
{
    return !VMTempData::instance().isMine || m_anchorInRoom;
}

void VMDirectSeedingCtrl::claimRoomClient()
{
    // The role is a room's: an anchor's screen before its owner login has
    // none, so what the room client still delivers of the room before (the
    // last broadcast's figures, a notice or line that came late) reaches no
    // screen, least of all the next broadcast's pre-live panel.
    if (!inRoom())
        return;
    LiveRoomServices::shared().setRoomDelegate(m_events);
    // Told only of claims that went through, after the delegate is set; an empty observer is
    // skipped.
    if (const auto& observer = roomClaimObserver())
        observer();
}

void VMDirectSeedingCtrl::OnLiveZovuMoneyChageNotify(const std::string& money)
{
    // Off the main thread the call queues itself with its own copy of the amount and comes back in
    // on the main loop, where this test no longer holds.
    if (!platform::isMainThread()) {
        onMain([money](VMDirectSeedingCtrl& room) { room.OnLiveZovuMoneyChageNotify(money); });
        return;
    }
    if (m_coverView)
        m_coverView->refreshMoney(money);
}

void VMDirectSeedingCtrl::onAwardListBroadcast(const nlohmann::json& list, int64_t userId,
                                               const std::string& userName, int32_t giftId)
{
    if (list.is_array()) {
        // Each object in the list gives the cover one award, with the sender's name and the gift
        // added; entries of other kinds are skipped, so two objects and a string give two updates.
        // A missing multiple or times field is passed on as null.
        for (const auto& entry : list) {
            if (!entry.is_object())
                continue;
            const nlohmann::json award = {{"AwardPropMultiple", entry.value("AwardPropMultiple", nlohmann::json())},
                                          {"AwardPropTimes", entry.value("AwardPropTimes", nlohmann::json())},
                                          {"userName", userName},
                                          {"giftID", giftId},
                                          {"userID", userId}};
            VLOG_INFO("onAwardListBroadcast=%s", award.dump().c_str());
            if (m_coverView)
                m_coverView->updateWinningupWithData(award);
        }
    }
    // The balance is taken up again only if the award went to the logged-in user. This runs once,
    // after the whole list, and also when the list was not an array.
    const auto me = loggedInUser();
    if (m_onBalance && me && me->ID == userId)
        m_onBalance();
}

void VMDirectSeedingCtrl::OnBalanceNotify()
{
    if (m_onBalance)
        m_onBalance();
}

void VMDirectSeedingCtrl::OnUserBeOperatedNotify(int64_t, int64_t, int32_t opType, const std::string& describe)
{
    // Acts on 14, 15 and 16 only; 13 and 17 are already ignored. For those three the user sees the
    // description and the screen closes.
    if (opType < 14 || opType > 16)
        return;
    zovuToast(describe);
    dismissViewController(true);
    releaseData();
}

void VMDirectSeedingCtrl::OnManageUserResult(int64_t, int32_t, const std::string& result)
{
    zovuToast(result);
}

void VMDirectSeedingCtrl::OnConnetAbortTip()
{
    // With the flag down, the dismiss that follows closes the room directly instead of asking for
    // an anchor's figures first.
    m_isLoginRoomSuc = false;
    if (m_type == 0) {
        zovuToast(kConnectionLostText);
        dismiss();
        return;
    }
    // The finish panel is already up or on its way, so the lost connection needs neither a notice
    // nor a departure.
    if (m_finishView)
        return;
    auto& loop = platform::MainLoop::main();
    // Both calls wait the same time, with the toast queued first. They carry separate keys so that
    // arriving figures, or releaseData, can withdraw them before they run.
    loop.postDelayed(kConnectionLossDelay, m_scope.bind([this] { zovuToast(kConnectionLostText); }), this, kToastKey);
    loop.postDelayed(kConnectionLossDelay, m_scope.bind([this] { dismiss(); }), this, kDismissKey);
}
