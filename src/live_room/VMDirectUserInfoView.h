// The user card: a full-screen dimmed backdrop with a centred card of one
// user's avatar, name, sex, levels, number, signature and follow and fans
// counts, from which the viewer follows the user, sends him a gift, enters
// his live room or, with the right, manages him (report, mute, appoint, kick,
// take to mic). Its opener fills it and adds it to the application window;
// the card never adds itself. Made for one showing; late answers of its
// loads change only the card itself. Main thread only.
#pragma once

#include "live_room/LiveRoomPanelServices.h"
#include "model/VMRoomWebClientDelegate.h"
#include "platform/CallbackScope.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ui {
class UIGestureRecognizer;
class UIViewController;
}
class BSNavigationController;
class VMUserItem;
class XXLevelView;

class VMDirectUserInfoView : public ui::UIView, public VMRoomWebClientDelegate {
public:
    static constexpr double kCardWidth = 275;
    static constexpr double kCardHeight = 312;
    static constexpr double kManageCardHeight = 351;
    static constexpr double kAvatarSize = 82;
    static constexpr double kMaxNameWidth = 150;
    static constexpr double kPillHeight = 17.5;
    static constexpr double kEmptyPillWidth = 103;
    static constexpr double kBarHeight = 50;
    static constexpr double kStepSeconds = 0.2;
    static constexpr double kDismissSeconds = 0.3;
    static constexpr double kSheetSeconds = 0.3;
    static constexpr double kLoadingHideSeconds = 3.0;

    static constexpr const char* kFollowLine = LiveRoomPanelServices::kFollowLine;
    static constexpr const char* kKickReason = "看你不爽~~";

    // The screen's bounds whatever frame is given.
    VMDirectUserInfoView();
    std::string className() const override { return "VMDirectUserInfoView"; }

    // Makes the card the user card opener's default: each open shows a card
    // on the application window. The app shell calls it at start-up.
    static void installAsOpener();
    // Slides out every shown card opened for `screen`: a room's cards go with
    // the room screen rather than stay over what comes after it.
    static void dismissCardsOf(const ui::UIViewController* screen);

    void setParentController(std::weak_ptr<ui::UIViewController> controller) { m_parentController = std::move(controller); }
    bool isInRoom() const { return m_isInRoom; }
    void setIsInRoom(bool inRoom) { m_isInRoom = inRoom; }
    bool noFollowEnable() const { return m_noFollowEnable; }
    void setNoFollowEnable(bool enable) { m_noFollowEnable = enable; }
    void setOnFollowChange(std::function<void(bool)> block) { m_onFollowChange = std::move(block); }

    // Fills the card for the user, starts its loads and runs the entry
    // animation; nothing for a null item.
    void zovuWithUserInfo(const std::shared_ptr<VMUserItem>& item);
    // Slides the card out and removes the whole view.
    void dismiss();

    // What the user taps.
    void doFocus();
    void doSendGiftClick();
    void onClickHeadBtn();
    void loginroom(const nlohmann::json& room);
    void doJuBao();
    void doForbiddenTalk();
    void doJuBao2();
    void doClickManage(int64_t tag);
    void zovuAddAuthView();
    // The two sheets' slide-in: every button starts twice its height lower.
    void zovuJuBao();
    void zovuAddAuth();
    // Taps inside the card stop here, so they never reach the backdrop.
    void doClickContentView() {}
    void doAddManagerAuth(int32_t operation);
    void dismissJuBao();
    void dismissAddAuth();

    // The views, built on first use (focusBtn and introLabel refresh their content).
    ui::UIView& contentView();
    ui::UILabel& introLabel();
    ui::UIView& userInterfaceView();
    ui::UIButton& focusBtn();
    ui::UIView& manageView();

    // For tests and the opener's host.
    bool isZovuAuth() const { return m_isZovuAuth; }
    bool isFocus() const { return m_isFocus; }
    int64_t userID() const { return m_userID; }
    int32_t fansNum() const { return m_fansNum; }
    const std::shared_ptr<ui::UIButton>& jubaoBtn() const { return m_jubaoBtn; }
    const std::shared_ptr<ui::UIView>& jubaoView() const { return m_jubaoView; }
    const std::shared_ptr<ui::UIView>& addAuthView() const { return m_addAuthView; }
    const std::shared_ptr<ui::UIButton>& headBtn() const { return m_headBtn; }
    const std::shared_ptr<ui::UIImageView>& onMicImageView() const { return m_onMicImageView; }
    const std::shared_ptr<ui::UIView>& nameSexLevelContentView() const { return m_nameSexLevelContentView; }
    const std::shared_ptr<ui::UILabel>& finishedLabel() const { return m_finishedLabel; }
    const std::shared_ptr<ui::UILabel>& fansLabel() const { return m_fansLabel; }
    const std::shared_ptr<ui::UILabel>& followsLabel() const { return m_followsLabel; }
    const std::shared_ptr<ui::UIButton>& giftBtn() const { return m_giftBtn; }
    const std::shared_ptr<ui::UIView>& introPill() const { return m_introPill; }
    const std::shared_ptr<ui::UIImageView>& sexImageView() const { return m_sexImageView; }
    const std::shared_ptr<ui::UILabel>& nameLabel() const { return m_nameLabel; }
    bool backdropTapInstalled() const { return m_gesture != nullptr; }

private:
    std::shared_ptr<VMDirectUserInfoView> self();
    std::shared_ptr<ui::UIViewController> parent() const { return m_parentController.lock(); }
    bool isOwnCard() const;
    bool isPlaceholder() const;
    void buildJuBaoButton();
    void refreshIntro();
    void buildNameSexLevelViewLayout(const std::string& name, int32_t sex, int32_t userLevel, int32_t anchorLevel,
                                     int32_t userLevelBase, int32_t anchorLevelBase);
    void rebuildNameRow();
    void setFans(int32_t fans);
    void setFollows(int32_t follows);
    // The follow state the service now holds: the button, the opener's block and the fans.
    void showFollow(bool follow);
    void startLiveAnimation();
    void stopLiveAnimation();
    void loadAvatar();
    void startLoads();
    void zovuAnimation();
    void slideSheet(ui::UIView& sheet, bool in, std::function<void()> done);
    void toast(const std::string& text);

    int64_t m_userID = 0;
    std::shared_ptr<VMUserItem> m_userItem;
    bool m_isMine = false;
    bool m_isInRoom = false;
    bool m_isZovuAuth = false;
    bool m_isFocus = false;
    bool m_followAsked = false; // a follow or unfollow sent and not yet answered
    bool m_noFollowEnable = false;
    int32_t m_fansNum = 0;
    int32_t m_followsNum = 0;
    std::string m_userIntro;
    std::function<void(bool)> m_onFollowChange;
    std::weak_ptr<ui::UIViewController> m_parentController;
    std::shared_ptr<BSNavigationController> m_nav;
    std::shared_ptr<ui::UIGestureRecognizer> m_gesture;

    std::shared_ptr<ui::UIView> m_contentView;
    std::shared_ptr<ui::UIButton> m_headBtn;
    std::shared_ptr<ui::UIImageView> m_onMicImageView;
    std::shared_ptr<ui::UIView> m_nameSexLevelContentView;
    std::shared_ptr<ui::UILabel> m_nameLabel;
    std::shared_ptr<ui::UIImageView> m_sexImageView;
    std::shared_ptr<XXLevelView> m_userLevelImageView;
    std::shared_ptr<XXLevelView> m_anchorLevelImageView;
    std::shared_ptr<ui::UILabel> m_finishedLabel;
    std::shared_ptr<ui::UIView> m_introPill;
    std::shared_ptr<ui::UILabel> m_introLabel;
    std::shared_ptr<ui::UIImageView> m_numView;
    std::shared_ptr<ui::UILabel> m_followsLabel;
    std::shared_ptr<ui::UILabel> m_fansLabel;
    std::shared_ptr<ui::UIView> m_userInterfaceView;
    std::shared_ptr<ui::UIButton> m_focusBtn;
    std::shared_ptr<ui::UIButton> m_giftBtn;
    std::shared_ptr<ui::UIButton> m_jubaoBtn;
    std::shared_ptr<ui::UIImageView> m_jubaoIcon;
    std::shared_ptr<ui::UIView> m_jubaoView;
    std::shared_ptr<ui::UIView> m_manageView;
    std::shared_ptr<ui::UIView> m_addAuthView;
    // Last, so it goes first: what the card asked reaches it while it lives,
    // and never keeps it alive.
    platform::CallbackScope m_scope;
};
