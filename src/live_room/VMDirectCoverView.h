// The transparent overlay the room screen lays over the picture, for the
// anchor's own broadcast and for viewers in both room kinds: the top bar
// (head pill with the anchor or the room, audience count, earnings pill,
// audience strip), the bottom bar's buttons laid out per room kind and role,
// the name marquee, and the chat list, keeping the newest 50 rows. The room's
// lines wait in one buffer, the list's, on their way from the room service:
// the list's own and the screen's (gifts, danmaku), each in its turn on one
// paced drain, which hands the screen's back to it through the delegate. The
// later panels (lanes, mic controls, audience strip) are installed through
// their interfaces. Main thread only; releaseData ends its work and later
// calls find nothing to do.
#pragma once

#include "live_room/LiveRoomPanels.h"
#include "live_room/VMDirectCoverViewDelegate.h"
#include "live_room/XXChatCell.h"
#include "live_room/XXProgressView.h"
#include "platform/ui/UIImageView.h"
#include "live_room/XXlevelupMessageView.h"
#include "platform/MainLoop.h"
#include "platform/CallbackScope.h"
#include "platform/PacedDrain.h"
#include "platform/ui/AttributedLabel.h"
#include "platform/ui/KeyboardObserver.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIView.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class VMDirectSeedingCtrl;
class VMOnMicListView;
class VMMicListView;
class VMUserItem;
class VMBaseMessageItem;
class VMDirectGiftCoverView;
class VMGiftItem;
class VMGiftMessagetItem;
class VMDirectShareView;
class VMFansListView;

class VMDirectCoverView : public ui::UIView,
                          public ui::UITableViewDataSource,
                          public ui::UITableViewDelegate,
                          public ui::AttributedLabelDelegate,
                          public ui::UITextFieldDelegate,
                          public ui::KeyboardObserver {
public:
    using Message = std::shared_ptr<VMBaseMessageItem>;
    // One chat row: the line ("N") and its shadow copy ("B").
    struct Row {
        XXChatCell::Container N;
        XXChatCell::Container B;
    };
    static constexpr size_t kMaxRows = 50;
    // The one pace of the room's lines, the list's own: a tick every 0.08 s
    // takes the oldest waiting line, or the oldest three once three wait, and
    // the list reloads once for them, so it moves no oftener than 12.5 times
    // a second and by three rows at most. The room's public lines used to
    // pass a drain of one line every 0.06 s on the room screen before this
    // one; of the two ticks this was the slower, the one the list was seen
    // to move at, so it is the one kept. Three a tick keep a room busier
    // than 12.5 lines a second from falling behind it.
    static constexpr std::chrono::milliseconds kDrainInterval{80};
    static constexpr size_t kDrainBatch = 3;
    static constexpr const char* kCellIdentifier = "BZLivetableView";
    // Chat input: length limits in UTF-16 units, the flood counter's limit and quiet time.
    static constexpr size_t kChatLimit = 140;
    static constexpr size_t kDanmuLimit = 20;
    static constexpr int kFloodLimit = 3;
    static constexpr std::chrono::milliseconds kFloodReset{1000};

    explicit VMDirectCoverView(ui::Rect frame);
    ~VMDirectCoverView() override;
    std::string className() const override { return "VMDirectCoverView"; }

    VMDirectCoverViewDelegate* controller() const { return m_controller; }
    void setController(VMDirectCoverViewDelegate* controller) { m_controller = controller; }
    bool isMine() const { return m_isMine; }
    int32_t iRoomType() const { return m_iRoomType; }

    // --- Bars, kinds and the header ---------------------------------------------------------
    const std::shared_ptr<ui::UIView>& topView();
    // How far, in points, the parts over the room's top (and the banners and
    // lanes with them) are held down inside the overlay now: the overlay's
    // lift while the chat input is open, else 0. A banner placed meanwhile
    // adds it, so it stays below the held top bar.
    double laneHold() const;
    const std::shared_ptr<ui::UIView>& bottomView();
    void setRoomType(int32_t kind);
    void setRoomInfo(int64_t roomId, const std::string& roomName, const std::string& roomPicUrl);
    void setLiveZovuUserInfo(const std::shared_ptr<VMUserItem>& user);
    const std::shared_ptr<VMUserItem>& liveZovuUserInfo() const { return m_user; }
    void refreshUserList(const std::vector<std::shared_ptr<VMUserItem>>* users);
    void refreshMoney(const std::string& money);
    void setFollow(bool follow);
    void startAnimationIfNeeded();
    void setAcceptGiftExp(int64_t) {}
    void refreshAnchorLevel() {}
    void releaseData();
    bool isReleased() const { return m_released; }
    int64_t roomID() const { return _roomID; }
    bool isCollect() const { return _isCollect; }

    // --- Chat list ----------------------------------------------------------------------------
    // A line for the list: it waits its turn behind the lines before it.
    void updateMessage(const Message& item);
    // A room line the screen shows off the list (a gift banner, a danmaku
    // bubble): it waits its turn among the list's lines, and at it goes back
    // to the screen (VMDirectCoverViewDelegate::showLaneMessage). A gift line
    // merges into a waiting one of the same sender, receiver and gift.
    void updateLaneMessage(const Message& item);
    // Forgets the lines still waiting (the room is left); the rows stay.
    void dropWaitingLines();
    void clearMessage();
    void doZovuMessage();
    const std::vector<Row>& talkList() const { return m_talkList; }
    // Lines waiting, the screen's included.
    size_t waitingLines();
    const std::shared_ptr<ui::UITableView>& tableView() const { return _tableView; }
    void onClickTableView();

    // --- What other panels hand on --------------------------------------------------------
    void updateLevelupMessage(const Message& item);
    void updateWinningupWithData(const nlohmann::json& award);
    // An award line joins the level-up lane whatever its multiple; its banner sits at the lane's y − 30.
    void updateWinningupWithMessageData(const std::shared_ptr<VMGiftMessagetItem>& item);
    void setMicTime(int32_t micIndex, int32_t timeLen);
    // The current-gift view: built on first read, shown while a gift is kept.
    const std::shared_ptr<ui::UIView>& currenGiftView();
    void hiddenCurrentGift();
    void doSendGift();
    static constexpr std::chrono::milliseconds kCurrentGiftLife{30000};
    // The lanes' own work (when no test stands in for them).
    void zovuLevelupView();
    void zovuBigAwardView();
    // Told by the room screen as it shows a gift banner (and run as the chat
    // input opens): a big award on screen, which would lie over it, is put
    // away until the banners have gone and the input has closed (and one
    // still queued waits).
    void holdBigAwards();
    static void pushAnimationWithView(ui::UIView* view, int direction, double duration);
    XXlevelupMessageView* levelupZovuView() const { return _levelupZovuView.get(); }
    bool levelupZovuIsEnd() const { return _levelupZovuIsEnd; }
    bool bigAwardZovuIsEnd() const { return _bigAwardZovuIsEnd; }
    size_t levelupQueued() const { return _levelupList.size(); }
    size_t bigAwardQueued() const { return _bigAwardList.size(); }
    bool currentGiftShown() const { return _currenGiftView && !_currenGiftView->isHidden(); }
    XXProgressView* progressView() const { return _progressView.get(); }
    ui::UILabel* numberOfCurrentGiftLabel() const { return _numberOfCurrentGiftLabel.get(); }
    ui::UILabel* currentGiftLabel() const { return _currentGiftLabel.get(); }
    const std::shared_ptr<ui::UITextField>& textField() const { return _textField; }
    bool keyBoardVisble() const { return _keyBoardVisble; }

    // --- Gift panel ---------------------------------------------------------------------------
    void doGiftClick();
    void doGiftClickFromUserInfo();
    // A tap on the overlay (or nil from the room screen): closes what is open
    // (gift panel, share sheet, keyboard, tools), otherwise sends a like.
    void onClick();
    void sendLike();
    void zanToYes() { _canZan = true; }
    bool canZan() const { return _canZan; }
    static constexpr std::chrono::milliseconds kLikeThrottle{200};

    // --- Head, heart, earnings, share and the user card's gift --------------------------------------
    void doHeadClick();
    // The heart: follows the anchor of a live zovu, collects a multi-mic room.
    void doFocus();
    void doLikeRoomClick();
    // The earnings pill: the anchor's contribution ranking page over the room.
    void doZovuAcceptGiftListCtrl();
    static constexpr const char* kCollectedLine = "你收藏了此房间";
    static constexpr const char* kContributionTitle = "辉晶贡献榜";
    void zovuShareView();
    const std::shared_ptr<VMDirectShareView>& shareView() const { return _aShareView; }
    // "USERINFOCLICK": type 0 opens the gift panel, anything else the keyboard.
    void selectUserInterfaceType(const nlohmann::json& userInfo);
    VMFansListView* fansListView() const { return _fansList.get(); }
    const std::shared_ptr<VMDirectGiftCoverView>& giftView() const { return _giftView; }
    // Views laid on the overlay while the gift panel is open (banners, awards,
    // level-up lines, whoever adds them) stay under it: every add passes here.
    void didAddSubview(ui::UIView* subview) override;
    // While the chat input is open the banners and lanes are held under the
    // top bar, which is where the risen chat list then is: they lie behind
    // it, so the line just sent (its newest row) is read through none.
    void keepLaneBehindChat(ui::UIView* part);
    // Closes an open gift panel; whether one was open.
    bool closeGiftPanel();
    const std::shared_ptr<VMGiftItem>& currentGiftItem() const { return _currentGiftItem; }

    // --- Tools --------------------------------------------------------------------------------
    // The mute and settings buttons of a broadcasting anchor or of a user on a mic.
    void doToolsClick(ui::UIButton& button);
    // Opens the tools panel over the settings button, or closes the open one.
    void zovuToolsView(ui::UIButton& button);
    // A tap on a tools panel item: 0 flash, 1 camera flip, 2 beauty, 3 music.
    void doPhotoToolsClick(int64_t index);
    void chanBeauty();
    static constexpr double kToolsPanelWidth = 101;
    static constexpr double kToolsPanelHeight = 158;  // four items 34 apart
    static constexpr const char* kNoSongsToast = "曲库还没有被塞满,不要着急哦~~!!";
    // The open tools panel; null while closed.
    ui::UIView* toolsPanel();

    // --- Chat input ---------------------------------------------------------------------------
    void doZovuChat();
    void onSendClick();
    // True when the line went to the room service.
    bool sendChatMsg();
    void sendCountPP();
    void textFieldEditChanged();
    // Sends a fixed line as a plain chat line; the field and the switch stay as they were.
    void sendMessageWithText(const std::string& text);
    bool textFieldShouldReturn(ui::UITextField& field) override;
    bool isDanMu() const { return _isDanMu; }
    int sendCount() const { return _sendCount; }
    const std::optional<std::string>& lastTextfeildCon() const { return _lastTextfeildCon; }

    // --- Mic controls (VMDirectCoverViewMics.cpp) ------------------------------------------
    static constexpr const char* kNextOnMicText = "您即将上麦，请做好准备";
    static constexpr double kMicPanelSeconds = 0.2;
    // Apply, give up, or the identity check.
    void doZovuApplyMicReadyCtrl();
    // 1 after a speaker list, 0 after a change of the mic queue.
    void refreshApplyMicListView(int32_t flag);
    void refreshApplyMicBtn(int32_t flag);
    void doZovuMicListButtonClick();
    void doZovuOnMicListButtonClick();
    // Closes the open mic queue or family strip.
    void checkZovuMicButton();
    void makeTimePassForOne();
    void makeTimePassForTwo();
    static std::string formatTimeString(int32_t seconds);
    // A tap over mic 2's picture: the swap, or a plain tap while nobody real is on mic 2.
    void changeMainMic();
    VMMicListView* micList() const { return _micList.get(); }
    VMOnMicListView* onMicList() const { return _onMicList.get(); }
    int32_t timeLenForMic(int32_t mic) const { return mic == 1 ? _timeLenForMicOne : _timeLenForMicTwo; }
    bool micTimerRunning(int32_t mic) const { return (mic == 1 ? _micTimerForMicOne : _micTimerForMicTwo) != 0; }
    ui::UIView* changeMicArea() const { return _changeMicArea.get(); }

    void setLanes(VMDirectOverlayLanes* lanes) { m_lanes = lanes; }
    void setAudienceStrip(VMDirectAudienceStrip* strip) { m_strip = strip; }

    // --- Views tests read --------------------------------------------------------------------
    ui::UIView* headBGView() const { return _headBGView.get(); }
    ui::UIButton* headBtn() const { return _headBtn.get(); }
    ui::UIView* nameContainer() const { return _nameContainer.get(); }
    ui::UILabel* otherNameLabel() const { return _otherNameLabel.get(); }
    ui::UILabel* otherFansLabel() const { return _otherFansLabel.get(); }
    ui::UIButton* otherFocusBtn() const { return _otherFocusBtn.get(); }
    ui::UIView* fansList() const;
    ui::UIView* coinBkView() const { return _coinBkView.get(); }
    ui::UILabel* mineMoneyLabel() const { return _mineMoneyLabel.get(); }
    ui::UILabel* roomNameLabel() const { return _roomNameLabel.get(); }
    ui::UILabel* timeLabel() const { return _timeLabel.get(); }
    ui::UIView* toolsView() const { return _toolsView.get(); }
    ui::UIButton* giftBtn() const { return _giftBtn.get(); }
    ui::UIButton* settingBtn() const { return _settingBtn.get(); }
    ui::UIButton* soundBtn() const { return _soundBtn.get(); }
    ui::UIButton* applyMicBtn() const { return _applyMicBtn.get(); }
    ui::UIButton* chatBtn() const { return _chatBtn.get(); }
    ui::UIButton* fenPingBtn() const { return _fenPingBtn.get(); }
    ui::UIView* micListBkView() const { return _micListBkView.get(); }
    ui::UIButton* zovuMicListButton() const { return _zovuMicListButton.get(); }
    int micPanelBuilds() const { return m_micPanelBuilds; }
    // How often the name marquee was (re)started.
    int marqueeStarts() const { return m_marqueeStarts; }

    // --- Table -------------------------------------------------------------------------------
    size_t numberOfRows(ui::UITableView&, size_t section) override;
    std::shared_ptr<ui::UITableViewCell> cellForRow(ui::UITableView& table, ui::IndexPath path) override;
    double heightForRow(ui::UITableView&, ui::IndexPath path) override;
    void didSelectRow(ui::UITableView&, ui::IndexPath) override;
    void attributedLabelTappedLink(ui::AttributedLabel&, const ui::NSAttributedString::Run& run) override;

    // The keyboard's four moments, each with its end frame, slide time and
    // curve: will-show turns the bar into the input bar and lifts the overlay,
    // did-show stops the page swipe, will-hide and did-hide give the bar back.
    void keyboardWillZovu(ui::Rect frame, double duration, int curve) override;
    void keyboardWasShown(ui::Rect frame, double duration, int curve);
    void keyboardWillHidden(ui::Rect frame, double duration, int curve);
    void keyboardWasHidden(ui::Rect frame, double duration, int curve);

protected:
    void keyboardDidZovu(ui::Rect frame, double duration, int curve) override { keyboardWasShown(frame, duration, curve); }
    void keyboardWillHide(ui::Rect frame, double duration, int curve) override
    {
        keyboardWillHidden(frame, duration, curve);
    }
    void keyboardDidHide(ui::Rect frame, double duration, int curve) override
    {
        keyboardWasHidden(frame, duration, curve);
    }

private:
    // The parts held with the top bar, the top bar first, then the banners
    // and lanes laid on the overlay.
    std::vector<ui::UIView*> heldParts() const;
    void registerForKeyboardNotifications();
    void buildTopBar();
    void buildBottomBar();
    void buildChatList();
    void buildFamilyStrip();
    void buildMicPanel();
    void makeFansNumberData(size_t count);
    void placeFansList();
    void updateMessageB(const Message& item);
    void updateMessageC(const std::vector<Message>& items);
    bool appendRow(const Message& item);
    void trimAndShow();
    void settleChatRows();
    void collapseTools(ui::Rect to);
    void openUserCard(const std::shared_ptr<VMUserItem>& user);
    void loadHead(const std::string& url);
    // The input bar's send button, danmaku background and switch, made when missing.
    void addInputViews(bool setSwitchState);
    void removeInputViews();
    void showInputBar();
    void restoreRoomButtons();
    size_t currentLimit() const { return _isDanMu ? kDanmuLimit : kChatLimit; }

    // The screen's parts the panels and openers take (null once released).
    VMDirectSeedingCtrl* roomScreen() const { return m_controller ? m_controller->roomScreen() : nullptr; }
    ui::UIViewController* hostController() const { return m_controller ? &m_controller->hostController() : nullptr; }
    VMDirectCoverViewDelegate* m_controller = nullptr;
    std::shared_ptr<VMUserItem> m_user;
    bool m_isMine = false;
    int32_t m_iRoomType = 0;
    bool m_released = false;
    bool _keyBoardVisble = false;
    bool _isDanMu = false;
    int _sendCount = 0;
    std::optional<std::string> _lastTextfeildCon;
    std::shared_ptr<VMDirectGiftCoverView> _giftView;
    std::shared_ptr<VMGiftItem> _currentGiftItem;
    void coverRoomWithGiftPanel(bool open);
    std::shared_ptr<ui::UIView> _currenGiftView;
    std::shared_ptr<XXProgressView> _progressView;
    std::shared_ptr<ui::UIImageView> _currentGiftImageView;
    std::shared_ptr<ui::UIView> _giftPriceBgView;
    std::shared_ptr<ui::UIImageView> _giftPriceImage;
    std::shared_ptr<ui::UILabel> _currentGiftLabel;
    std::shared_ptr<ui::UILabel> _numberOfCurrentGiftLabel;
    void showCurrentGift();
    bool _isCollect = false;
    bool _canZan = true;
    std::shared_ptr<VMDirectShareView> _aShareView;
    int64_t _roomID = 0;
    int m_micPanelBuilds = 0;
    int m_marqueeStarts = 0;

    VMDirectOverlayLanes* m_lanes = nullptr;
    // Mic controls.
    void makeTimePass(int32_t mic);
    void stopMicTimer(int32_t mic);
    void placeRoomNameUnderTime();
    void placeRoomNameUnderStrip();
    void wireMicControls();
    bool _isOnMicTip = false;
    int32_t _timeLenForMicOne = 0;
    int32_t _timeLenForMicTwo = 0;
    platform::MainLoop::Handle _micTimerForMicOne = 0;
    platform::MainLoop::Handle _micTimerForMicTwo = 0;
    VMDirectAudienceStrip* m_strip = nullptr;

    std::shared_ptr<ui::UIView> _topView;
    std::shared_ptr<ui::UIView> _bottomView;
    std::shared_ptr<ui::UIView> _changeMicArea;
    std::shared_ptr<ui::UIView> _headBGView;
    std::shared_ptr<ui::UIButton> _headBtn;
    std::shared_ptr<ui::UIView> _nameContainer;
    std::shared_ptr<ui::UILabel> _otherNameLabel;
    std::shared_ptr<ui::UILabel> _otherFansLabel;
    std::shared_ptr<ui::UIButton> _otherFocusBtn;
    std::shared_ptr<VMFansListView> _fansList;
    std::shared_ptr<ui::UIView> _coinBkView;
    std::shared_ptr<ui::UILabel> _coinCaption;
    std::shared_ptr<ui::UILabel> _mineMoneyLabel;
    std::shared_ptr<ui::UILabel> _roomNameLabel;
    std::shared_ptr<ui::UILabel> _timeLabel;
    std::shared_ptr<ui::UITextField> _textField;
    std::shared_ptr<ui::UIView> _toolsView;
    std::shared_ptr<ui::UIButton> _giftBtn, _settingBtn, _soundBtn, _applyMicBtn, _chatBtn, _fenPingBtn;
    std::shared_ptr<ui::UIButton> _flashBtn;
    std::shared_ptr<ui::UILabel> _flashLabel;
    std::shared_ptr<ui::UIView> _micListBkView;
    std::shared_ptr<VMOnMicListView> _onMicList;
    std::shared_ptr<VMMicListView> _micList;
    std::shared_ptr<ui::UIButton> _zovuMicListButton;
    std::shared_ptr<ui::UIView> _tableBgView;
    std::shared_ptr<ui::UITableView> _tableView;
    std::shared_ptr<XXlevelupMessageView> _levelupZovuView;
    // A lane entry: a level-up line or an award dictionary.
    struct LaneEntry {
        Message item;
        nlohmann::json award;
        std::shared_ptr<VMGiftMessagetItem> awardItem;
    };
    std::vector<LaneEntry> _levelupList;
    std::vector<nlohmann::json> _bigAwardList;
    bool _levelupZovuIsEnd = true;
    bool _bigAwardZovuIsEnd = true;
    std::weak_ptr<ui::UIView> _lastView;
    void clearLanes();
    bool giftBannerShown() const;
    bool bigAwardMustWait() const;
    // Shows the big awards on screen while no gift banner does, hides them
    // otherwise; whether some are waiting hidden.
    bool showBigAwardsIfLanesFree();

    // Lines handed over and not yet shown, oldest first; toList is false for
    // the screen's.
    struct Waiting {
        Message item;
        bool toList = true;
    };
    void addWaiting(Waiting line);
    std::mutex _messageBufferLock;
    std::vector<Waiting> _messageBufferArray;
    // Runs only while lines wait, so a quiet room's chat wakes nothing; made
    // with the overlay, its drain bound in m_scope: once the overlay has
    // ended (releaseData) no line reaches the list or the screen.
    std::unique_ptr<platform::PacedDrain> _messageBufferTimer;
    // The rows, oldest first.
    std::mutex _ListLock;
    std::vector<Row> m_talkList;

    // Last: what the overlay hands out runs only until its releaseData.
    platform::CallbackScope m_scope;
};
