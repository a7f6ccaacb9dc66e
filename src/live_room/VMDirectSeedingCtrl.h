// The one screen of a live room: the anchor's own broadcast (VMTempData's
// isMine) or a viewer's visit. It builds the picture (the viewer's pull
// stream or the anchor's capture preview) under a two-page scroll view whose
// second page is the overlay, takes the delegate roles of the room, media and
// web services while on screen, waits 10 s for a viewer's room login, and
// leaves, tears down and releases the room in order.
//
// Its end is one road, whichever way the screen goes (the close button, the
// window's Escape or the console's back, a kick, a log-out of either kind, a
// lost connection, the app's end): releaseData, run once, drops every
// callable the screen and its overlay bound, and leaves the room; an
// anchor's broadcast ends with it (push stopped once, the room left). A
// swipe leaves the room it shows for the next one, the screen staying.
//
// Owned by the navigation controller it is presented in. The services never
// hold the screen: they hold events(), whose every call is bound in the
// screen's scope, so nothing they deliver reaches the screen past its end.
// Main thread, except the anchor's owner-login answers and the mic video,
// which other threads deliver: they write only the atomic login flag or the
// frame store, and post every view change to the main loop.
#pragma once

#include "app_kit/BSViewController.h"
#include "live_room/LiveRoomPanels.h"
#include "live_room/VMDirectCoverViewDelegate.h"
#include "live_room/XXBiliVideoView.h"
#include "model/VMRoomWebClientDelegate.h"
#include "platform/CallCenter.h"
#include "platform/CallbackScope.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIBackHandler.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class AdmireAnimationView;
class VMDirectCoverView;
class XXYDanMuView;
class VMDirectGiftView;
class VMGiftMessagetItem;
class VMDirectFinishView;
class VMDirectReadyView;
class VMDirectSeedingCtrlEvents;
class VMGiftItem;
class VMMicInfoItem;
class XXZovuMediaView;
class VMRoomItem;
class VMUserItem;

class VMDirectSeedingCtrl : public BSViewController,
                            public VMDirectCoverViewDelegate,
                            public ui::UIAlertViewDelegate,
                            public ui::UIBackHandler {
public:
    using Message = VMRoomWebClientDelegate::Message;
    static constexpr std::chrono::milliseconds kLoginTimeout{10000};
    static constexpr std::chrono::milliseconds kStartFrameStep{20};
    static constexpr int kStartFrames = 130;
    static constexpr std::chrono::milliseconds kFiguresWait{200};
    static constexpr std::chrono::milliseconds kLikeGate{100};
    static constexpr std::chrono::milliseconds kConnectionLossDelay{1000};
    // Gift banners: at most three lanes, aged every second, three ticks of life.
    static constexpr size_t kGiftLanes = 3;
    static constexpr std::chrono::milliseconds kGiftAgeing{1000};
    static constexpr int32_t kGiftLife = 3;
    // The setting that names the VIP site's https host (recharge of "MORA" logins).
    static constexpr const char* kVipHostKey = "VMVipHost";

    VMDirectSeedingCtrl();
    ~VMDirectSeedingCtrl() override;
    std::string className() const override { return "VMDirectSeedingCtrl"; }
    // The one delegate the screen hands the services (VMDirectSeedingCtrlEvents):
    // what reaches the screen through it stops at the screen's end.
    std::shared_ptr<VMDirectSeedingCtrlEvents> events() const { return m_events; }

    // --- The opener's contract -------------------------------------------------------
    nlohmann::json roomIPInfo() const;
    void setRoomIPInfo(nlohmann::json info);
    std::shared_ptr<VMUserItem> yeUserItem() const { return m_yeUserItem; }
    void setYeUserItem(std::shared_ptr<VMUserItem> user) { m_yeUserItem = std::move(user); }
    int32_t type() const override { return m_type; }
    // Any non-zero room kind is a live-zovu room (1).
    void setType(int32_t type);
    const std::optional<std::string>& pullUrl() const { return m_pullUrl; }
    void setPullUrl(std::optional<std::string> url) { m_pullUrl = std::move(url); }
    ui::UIViewController* webHomeCtrl() const { return m_webHomeCtrl; }
    void setWebHomeCtrl(ui::UIViewController* home) { m_webHomeCtrl = home; }
    void setOnBalance(std::function<void()> onBalance) override { m_onBalance = std::move(onBalance); }
    bool isPush() const { return m_isPush; }
    void setIsPush(bool push) override { m_isPush = push; }
    bool isLoginRoomSuc() const override { return m_isLoginRoomSuc.load(); }
    int32_t currentIndex() const override { return m_currentIndex; }
    bool isCanChange() const { return m_isCanChange; }
    const std::shared_ptr<ui::UIButton>& closeBtn();
    const std::shared_ptr<ui::UILabel>& roomIDLabel();

    // --- What the overlay asks (VMDirectCoverViewDelegate) -------------------------------
    ui::UIViewController& hostController() override { return *this; }
    VMDirectSeedingCtrl* roomScreen() override { return this; }
    void showOverRoom(const std::shared_ptr<ui::UIView>& panel) override;
    void setCloseButtonHidden(bool hidden) override;
    void placeCloseButtonRightAt(double right) override;
    void setRoomNumberText(const std::string& text) override;
    void showRoomNumber() override;
    void placeRoomNumberAtY(double y) override;
    // A gift line to the banners, a danmaku line to its lane; other kinds are not shown.
    void showLaneMessage(const Message& item) override;

    // --- Operations other screens call ---------------------------------------------
    void dismiss();
    void changeImagesWithData(const nlohmann::json& data, std::shared_ptr<ui::UIImageView> view);
    // Stops the start animation and takes its picture off the window.
    void endStartAnimation();
    void zovuToast(const std::string& text) override;
    // The screen's end (above): once, from the first road that reaches it.
    void releaseData();
    void zovuFinishInfoData(const std::string& audience, const std::string& money, const std::string& relation,
                            const std::string& newfans);
    void getOwnerInfo();
    // The identity check the pre-live panel asks for, over everything.
    void addUserAuth() override;
    static void removeAllView(ui::UIView& view);
    // Sends the gift to the chosen receiver, or alerts when the balance is short.
    void sendGift(const std::shared_ptr<VMGiftItem>& gift) override;
    void zovuNoHaveMoneyAler() override;
    void alertViewClickedButtonAtIndex(ui::UIAlertView& alert, size_t index) override;
    // "LOGOUT_NOTIFICATION": the account is gone, so is the room.
    void reCeiveLogout();
    // "NETCHANGED": status 0 (no network) leaves the room; others keep it.
    void netnWorkChanged(const platform::Notification& note);
    // Reopens the like gate that every room screen shares.
    static void makeNoOnZan();
    // Called on the main thread each time a room screen has claimed the room
    // client as its delegate (as it appears, and for a room it switches to),
    // in the same pass: whoever must hear the room beside the screen (the
    // console) is told before the room's next records can reach the screen
    // alone. One observer; nullptr removes it.
    static void setRoomClaimObserver(std::function<void()> observer);

    // --- The later panels the events reach (installed as they are built) -----------------
    void setDanmakuLane(std::shared_ptr<VMDirectDanMuLane> lane) { m_danmakuLane = std::move(lane); }
    void setLikeAnimation(std::shared_ptr<VMDirectLikeAnimation> likes) { m_likeAnimation = std::move(likes); }
    void setGiftBanners(std::shared_ptr<VMDirectGiftBanners> banners) { m_giftBanners = std::move(banners); }
    // Where the like lines' picture index comes from (tests seed it).
    void setRandomSource(std::function<uint32_t()> next) { m_random = std::move(next); }
    // Users whose like has made a chat line in this room.
    const std::vector<int64_t>& likeMessageIds() const { return _likeMessageIds; }

    // --- Gift banners --------------------------------------------------------------
    void sendGiftTestWithItem(const std::shared_ptr<VMGiftMessagetItem>& item);
    void makeGiftViewWithTime();
    void dismisGiftView(const std::shared_ptr<VMDirectGiftView>& view);
    const std::vector<std::shared_ptr<VMDirectGiftView>>& giftViews() const { return _giftViewArray; }
    const std::vector<std::shared_ptr<VMDirectGiftView>>& giftTrash() const { return _giftTrachArray; }

    // --- What tests and the overlay read ----------------------------------------------
    const std::shared_ptr<XXBiliVideoView>& biliVideoView() const { return m_biliVideoView; }
    const std::shared_ptr<ui::UIView>& preView() const { return _preView; }
    const std::shared_ptr<VMDirectCoverView>& coverView() const { return m_coverView; }
    const std::shared_ptr<XXYDanMuView>& danMuView() const { return _danMuView; }
    const std::shared_ptr<AdmireAnimationView>& zanView() const { return _zanView; }
    const std::shared_ptr<ui::UIScrollView>& scrollView() const { return m_scrollView; }
    const std::shared_ptr<VMDirectFinishView>& finishView() const { return m_finishView; }
    const std::shared_ptr<VMDirectReadyView>& readyView() const { return m_readyView; }
    bool isReleased() const { return m_released.load(); }
    bool loginTipPending() const;

    // --- Screen lifecycle --------------------------------------------------------------
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // The phone's back on a live anchor's screen is its close button: the
    // broadcast ends on the finish panel before the screen goes.
    bool handleBack() override;

    // --- Room service events --------------------------------------------------------
    void OnLiveZovuOwnerLoginSucceed(int64_t userId);
    void OnLiveZovuOwnerLoginFail(int64_t userId, int32_t error, const std::string& reason);
    void OnGetLiveZovuData(const std::string& audience, const std::string& money, const std::string& relation,
                           const std::string& newfans);
    void OnLoginRoomSucc();
    void OnLoginRoomFailed(int32_t code, const std::optional<std::string>& reason);
    void OnSpeakerList();
    void avsAuthFailed();
    void OnUserListRefresh();
    void newUserEnterWithUser(const std::shared_ptr<VMUserItem>& user);
    void OnPublicChatNotify(Message item);
    void OnPrivateChatNotify(Message item);
    void OnSendGiftResult(int32_t result);
    void OnGetGiftListSuc();
    void OnSendLikeNotify(int64_t userId);
    void OnLiveZovuMoneyChageNotify(const std::string& money);
    void OnLiveZovuLevelExpChangeNotify(int32_t type, int64_t userId, const std::string& userName, int32_t baseLevel,
                                        int32_t level, int64_t exp, int32_t effect);
    void onAwardListBroadcast(const nlohmann::json& list, int64_t userId, const std::string& userName,
                              int32_t giftId);
    void OnBalanceNotify();
    void OnUserBeOperatedNotify(int64_t managerId, int64_t userId, int32_t opType, const std::string& describe);
    void OnManageUserResult(int64_t userId, int32_t type, const std::string& result);
    // From the older HTTP core: the room connection was lost.
    void OnConnetAbortTip();

    // --- Mics and mic video (VMDirectSeedingCtrlMics.cpp) --------------------------------
    // Mic 2's small picture sits in a circle at (W - 112, 289), 100 across.
    static constexpr double kSmallMicSide = 100;
    static constexpr double kSmallMicRight = 12;
    static constexpr double kSmallMicTop = 289;
    static constexpr double kSmallMicHeight = 150;
    static constexpr double kRingOffset = 2.5;
    static constexpr double kSwapGrowSeconds = 0.3;
    static constexpr double kSwapFadeSeconds = 0.2;
    static constexpr double kSwapScale = 30;
    static constexpr const char* kNoCameraText = "你没有权限使用相机";
    void OnMicList(const nlohmann::json& list);
    void OnMicOrderList();
    void OnApplyMicRs(uint8_t result);
    // The room kernel's thread: the anchor's own mic is ready.
    void avsAndMicReady();
    // Any thread (the media engine's): the newest frame of a mic.
    void playMicVideo(const char* frame, int32_t width, int32_t height, int32_t index);
    std::shared_ptr<XXZovuMediaView> mediaViewWithIndex(int32_t index) override;
    void doChangeMainMic() override;
    void setMicTime(int32_t micIndex);
    void changeMediaViewFrameWithIndex(int32_t index);
    void updateVideoStates();
    void addMediaView(const std::shared_ptr<XXZovuMediaView>& view);
    void removeMediaViewWithIndex(int32_t index);
    // What tests read: registered views, whether a swipe can start, the frames kept.
    size_t mediaViewCount();
    bool panAttached() const;
    bool hasStoredFrame(int32_t index);

    // --- Switching rooms (VMDirectSeedingCtrlSwitch.cpp) ---------------------------------
    // A drag past a quarter of the height switches; the picture moves there in 0.1 s.
    static constexpr double kSwitchShare = 0.25;
    static constexpr double kSwitchSeconds = 0.1;
    // The family strip's login leaves 0.1 s after the tap; the previews go 0.2 s after the rebuild.
    static constexpr std::chrono::milliseconds kReLoginDelay{100};
    static constexpr std::chrono::milliseconds kPreviewRemoval{200};
    // The viewer's pan: the picture and the neighbours' previews follow the finger.
    void onViewPinch(ui::UIGestureRecognizer& pan);
    // The family strip's switch to an anchor's live room (a multi-mic room only
    // changes the recorded room kind).
    // Answers whether it switched (only into a live room): the family strip moves its ring by it.
    bool reLoginRoom(const nlohmann::json& room);
    // The neighbours of the room list the viewer came from, as previews.
    void getRoomList();
    // 1-based position of the room's anchor in the room list (0: not in it).
    int32_t currentRoomIndex() const { return m_currentRoomIndex; }
    const std::shared_ptr<ui::UIView>& bgView() const { return _bgView; }
    const std::shared_ptr<ui::UIImageView>& topChangeImageView() const { return _topChangeImageView; }
    const std::shared_ptr<ui::UIImageView>& bottomChangeImageView() const { return _bottomChangeImageView; }

    // --- Interruptions (VMDirectSeedingCtrlInterruptions.cpp) ----------------------------
    // At most one call alert per 2 s on the anchor's screen.
    static constexpr std::chrono::milliseconds kCallAlertGap{2000};
    bool noCanAlert() const { return _canAlert; }
    void checkCanAlert() { _canAlert = true; }
    void willEnter();
    void didEnter();
    void beComeActive();
    void onAudioSessionEvent(const platform::Notification& note);
    bool isDraw() const { return _isDraw.load(); }
    bool isPlayingSong() const { return _isPlayingSong; }

    // --- Pre-live panel ---------------------------------------------------------------
    void startPlayWithRoomItem(const std::shared_ptr<VMRoomItem>& roomItem, const nlohmann::json& info);

private:
    void closeNoMoneyAlert();
    void makeCallCenter();
    void callEnded();
    void showCallAlert();
    void showSongTitle();
    void observeApplication();
    void observeAudioSession();
    std::shared_ptr<ui::UIPanGestureRecognizer> makePanGesture();
    void makeChangeCover();
    void placeChangeViews(double y);
    void moveToOut();
    void removeOut();
    void changeRoomAnswer(bool isUP, bool success, const nlohmann::json& room);
    void leaveForSwitch();
    std::shared_ptr<VMUserItem> fillSwitchedAnchor(const nlohmann::json& room);
    void enterSwitchedRoom(const nlohmann::json& room);
    void showSwitchedAnchor(const nlohmann::json& room, const std::shared_ptr<VMUserItem>& anchor);

    void buildSmallMicView(const std::shared_ptr<VMMicInfoItem>& mic, ui::Size size);
    void fitMediaView(XXZovuMediaView& view, int32_t videoWidth, int32_t videoHeight, bool centre);
    void forgetFrame(int32_t index);
    // False (after the toast) when the camera may not be used.
    bool checkVideo();

    void loginFailedTip();
    void cancelLoginTip();
    void addBgView();
    std::shared_ptr<ui::UIView> setupVideoView();
    void addAnchorBackdrop();
    void levelUpMessage(int32_t level, int32_t power, int32_t levelType, int64_t userId);
    void showFirstGuide();
    void likeOnMain(int64_t userId);
    void ownerLoginFailed(const std::string& reason);
    // The anchor's push stops, once, on the first road that ends the broadcast.
    void stopBroadcast();
    // Runs fn on the main loop while this screen exists and is not released.
    void onMain(std::function<void(VMDirectSeedingCtrl&)> fn);
    // A viewer's screen is in its room from the start, an anchor's from its
    // owner login: leaving and the room client's role are only a room's.
    bool inRoom() const;
    // The room client's delegate role taken by this screen while it is in a
    // room, and its observer told, in one pass on the main thread.
    void claimRoomClient();
    std::shared_ptr<VMDirectSeedingCtrl> self();

    mutable std::mutex m_infoLock;
    nlohmann::json m_roomIPInfo = nlohmann::json::object();
    std::shared_ptr<VMUserItem> m_yeUserItem;
    int32_t m_type = 0;
    std::optional<std::string> m_pullUrl;
    ui::UIViewController* m_webHomeCtrl = nullptr;
    std::function<void()> m_onBalance;
    bool m_isPush = false;
    std::atomic<bool> m_isLoginRoomSuc{false};
    int32_t m_currentIndex = 1;
    bool m_isCanChange = false;

    std::unique_ptr<platform::CallCenter> _callCenter;
    bool _isPlayingSong = false;
    bool _isFirst = false;
    bool _canAlert = false;
    // Read by the frame threads.
    std::atomic<bool> _isDraw{false};
    std::atomic<bool> m_released{false};
    std::shared_ptr<ui::UIButton> m_closeBtn;
    std::shared_ptr<ui::UILabel> m_roomIDLabel;
    std::shared_ptr<ui::UIView> _bgView;
    std::shared_ptr<ui::UIScrollView> m_scrollView;
    std::shared_ptr<VMDirectCoverView> m_coverView;
    std::shared_ptr<XXBiliVideoView> m_biliVideoView;
    std::shared_ptr<ui::UIView> _preView;
    std::shared_ptr<VMDirectReadyView> m_readyView;
    std::shared_ptr<VMDirectFinishView> m_finishView;
    // The start animation's picture on the window while its frames run.
    std::weak_ptr<ui::UIImageView> m_startFrames;
    std::shared_ptr<VMRoomItem> _roomItem;
    std::shared_ptr<ui::UIPanGestureRecognizer> _panGesture;
    int32_t m_currentRoomIndex = 0;
    std::shared_ptr<ui::UIView> _topChangeView;
    std::shared_ptr<ui::UIView> _bottomChangeView;
    std::shared_ptr<ui::UIImageView> _topChangeImageView;
    std::shared_ptr<ui::UIImageView> _bottomChangeImageView;
    std::shared_ptr<ui::UITapGestureRecognizer> _changeMainMicGesture;

    // The registered mic views and the last frame of each mic, under one lock
    // (lookups too); no view is called while it is held.
    struct MicFrame {
        std::shared_ptr<const std::vector<uint8_t>> data;
        int32_t width = 0;
        int32_t height = 0;
    };
    // Each view with the mic index its tag stands for, which the frame threads
    // read here rather than from the view.
    struct MicView {
        int32_t index = 0;
        std::shared_ptr<XXZovuMediaView> view;
    };
    std::mutex _viewLock;
    std::vector<MicView> _viewArray;
    std::map<int32_t, MicFrame> _dataBufferDictionary;
    std::vector<std::shared_ptr<VMMicInfoItem>> _speakerIDArray;

    platform::MainLoop::Handle _loginTip = 0;

    std::vector<int64_t> _likeMessageIds;
    std::function<uint32_t()> m_random;
    std::shared_ptr<XXYDanMuView> _danMuView;
    std::shared_ptr<AdmireAnimationView> _zanView;
    std::shared_ptr<VMDirectDanMuLane> m_danmakuLane;
    std::shared_ptr<VMDirectLikeAnimation> m_likeAnimation;
    std::shared_ptr<VMDirectGiftBanners> m_giftBanners;
    std::shared_ptr<ui::UIAlertView> m_noMoneyAlert;

    std::vector<std::shared_ptr<VMDirectGiftView>> _giftViewArray;
    std::vector<std::shared_ptr<VMDirectGiftView>> _giftTrachArray;
    platform::MainLoop::Handle _timer = 0;
    void stopGiftTimer();
    // An anchor's push runs from the pre-live panel's start to the broadcast's end.
    bool m_broadcasting = false;
    // An anchor's screen is in a room from the owner login on (a viewer's always).
    bool m_anchorInRoom = false;

    // What the services hold of the screen; every call bound in m_scope.
    std::shared_ptr<VMDirectSeedingCtrlEvents> m_events;

    // Last: what the screen hands out runs only until its end (releaseData).
    platform::CallbackScope m_scope;
};
