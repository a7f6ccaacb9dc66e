/*
 * Shows a card for one user, first from the item the opener passes and then from the service's
 * answers, and lets the viewer follow him, send him a gift or enter his live room. The constructor
 * builds the common part; zovuWithUserInfo then sets the ID, the item and m_isZovuAuth, on which
 * the bottom row's layout depends, before it builds that row and starts the loads. Most answers
 * are bound to m_scope and end with the card. The follow answer holds the card weakly instead, so
 * the opener's callback still hears it after the card has gone.
 */
#include "live_room/VMDirectUserInfoView.h"
#include "live_room/VMDirectUserInfoViewLook.h"
#include "live_room/LoggedInUserAndRoom.h"

#include "app_kit/BSNavigationController.h"
#include "app_kit/UIViewControllerHUD.h"
#include "app_kit/alerts/ScreenOverlays.h"
#include "app_kit/level/XXLevelCenter.h"
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "foundation/WQSize.h"
#include "live_room/LiveRoomPanelServices.h"
#include "live_room/VMDirectSeedingCtrl.h"
#include "live_room/VMDirectSeedingOpener.h"
#include "live_room/VMDirectUserInfoOpener.h"
#include "live_room/XXComplainOpener.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMTempData.h"
#include "model/VMUserItem.h"
#include "platform/ImageCache.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/Percent.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIFontExtention.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/WebImage.h"
#include "web_api/NSObjectXX.h"
#include "web_api/ServerURL.h"
#include "web_api/ReplyReading.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using ui::Rect;


constexpr double kInnerGap = 7;
constexpr double kNameRowHeight = 15;
constexpr double kNumberLineHeight = 14;
constexpr double kManageBoxWidth = 250;
constexpr double kManageBoxHeight = 30;
constexpr double kManageBoxFromBottom = 95;
constexpr double kCountsWidthInset = 76;
constexpr int kLiveFrames = 10;

ui::Size imageSize(std::string_view name)
{
    // An image that cannot be found counts as 0 by 0, so the layout sums below still work and the
    // view simply takes no room.
    auto image = ui::UIImage::imageNamed(name);
    return image ? image->size() : ui::Size{};
}

using logged_in_user_and_room::loggedInUser;

using logged_in_user_and_room::currentRoom;

int64_t jsonInt(const nlohmann::json& dict, const char* key)
{
    // A number out of range (1e300) is as good as missing.
    return ReplyReading::integer(ReplyReading::member(dict, key));
}

int64_t currentAnchorId()
{
    auto room = currentRoom();
    if (!room)
        return 0;
    // The anchor may be replaced by other holders of the room, so the pointer is tested and read
    // under one lock. The result 0 stands for both no room and no anchor.
    std::scoped_lock hold(room->userListLock);
    return room->anchorUserItem ? room->anchorUserItem->ID : 0;
}

std::string jsonText(const nlohmann::json& dict, const char* key)
{
    // Numbers come back as their JSON text, so 42 gives "42". A missing key, null, a boolean or a
    // nested value gives an empty string, and so does a dict that is not an object, since find
    // then returns end.
    const auto found = dict.find(key);
    if (found == dict.end())
        return {};
    if (found->is_string())
        return found->get<std::string>();
    if (found->is_number())
        return found->dump();
    return {};
}

// The six level fields of a level answer into the user.
void applyLevels(VMUserItem& user, const nlohmann::json& data)
{
    // Income fields fill the accepted-gift side and consume fields the given-gift side. The same
    // mapping serves the level answer for the card and the "levelInfo" of a live room, so a change
    // here affects both.
    user.acceptGiftBase = int32_t(jsonInt(data, "incomebase"));
    user.acceptGiftExp = jsonInt(data, "income");
    user.acceptGiftLevel = int32_t(jsonInt(data, "incomelevle"));
    user.givenGiftBase = int32_t(jsonInt(data, "consumebase"));
    user.givenGiftExp = jsonInt(data, "consume");
    user.givenGiftLevel = int32_t(jsonInt(data, "consumelevle"));
}

std::string robotAvatarURL(const VMUserItem& user)
{
    return ServerURL::apiHost() + "userinfo/getuserinfo/rebotvartar.html?user_id=" + std::to_string(user.ID)
           + "&sex=" + std::to_string(user.sexType);
}

// The cards the opener has shown, main thread only.
std::vector<std::weak_ptr<VMDirectUserInfoView>>& shownCards()
{
    // The entries are weak so that this list keeps no dismissed card alive. Expired ones stay
    // until the next card is opened, when installAsOpener sweeps them out.
    static std::vector<std::weak_ptr<VMDirectUserInfoView>> cards;
    return cards;
}

} // namespace

VMDirectUserInfoView::VMDirectUserInfoView()
    : ui::UIView(ui::mainScreenBounds())
{
    m_isMine = VMTempData::instance().isMine;
    setBackgroundColor(ui::withAlpha(ui::blackColor(), 0.5));
    // Built at once because later methods, such as setFans and rebuildNameRow, write to its labels
    // without checking that they exist.
    contentView();
}

std::shared_ptr<VMDirectUserInfoView> VMDirectUserInfoView::self()
{
    // Needs a shared_ptr that already owns the card, so it cannot be used from the constructor;
    // cards are made with ui::make.
    return std::static_pointer_cast<VMDirectUserInfoView>(shared_from_this());
}

void VMDirectUserInfoView::installAsOpener()
{
    VMDirectUserInfoOpener::setDefaultOpener([](const VMDirectUserInfoOpener::Request& request) {
        if (!request.item)
            return;
        auto card = ui::make<VMDirectUserInfoView>();
        if (request.parentController)
            card->setParentController(request.parentController->weak_from_this());
        // Flags and callback have to be set before zovuWithUserInfo: that call builds the bottom
        // row once and starts the loads, and both depend on m_isInRoom. Set later, the gift button
        // would keep the state for a card outside a room.
        card->setIsInRoom(request.isInRoom);
        card->setNoFollowEnable(request.noFollowEnable);
        card->setOnFollowChange(request.onFollowChange);
        card->zovuWithUserInfo(request.item);
        if (ui::UIWindow* window = ui::UIApplication::sharedApplication().mainWindow())
            window->addSubview(card);
        // The card acts for the screen it was opened from and goes with it.
        std::weak_ptr<VMDirectUserInfoView> weak = card;
        ScreenOverlays::tie(request.parentController, card, [weak] {
            if (auto shown = weak.lock())
                shown->removeFromSuperview();
        });
        auto& cards = shownCards();
        std::erase_if(cards, [](const std::weak_ptr<VMDirectUserInfoView>& c) { return c.expired(); });
        cards.push_back(card);
    });
}

void VMDirectUserInfoView::dismissCardsOf(const ui::UIViewController* screen)
{
    if (!screen)
        return;
    // Walks a copy of the list, so a card opened or swept while another is being dismissed cannot
    // invalidate the loop. A card without a superview is skipped because its dismissal is already
    // finished.
    for (const auto& weak : std::vector(shownCards())) {
        const auto card = weak.lock();
        if (card && card->superview() && card->parent().get() == screen)
            card->dismiss();
    }
}

// Meaningful once zovuWithUserInfo has set m_userID; the same holds for isPlaceholder.
bool VMDirectUserInfoView::isOwnCard() const { return m_userID == user_card::loggedInId(); }

bool VMDirectUserInfoView::isPlaceholder() const { return VMUitily::defaultUitily().isNotGuarderItem(m_userID); }

void VMDirectUserInfoView::toast(const std::string& text)
{
    if (auto p = parent())
        HUD::zovuToast(*p, text);
}

// --- The card ---------------------------------------------------------------------------

ui::UIView& VMDirectUserInfoView::contentView()
{
    // Serves as builder and accessor: the first call creates the views, later ones return the same
    // card, so methods can call it without knowing whether it has been built.
    if (m_contentView)
        return *m_contentView;
    const Rect screen = ui::mainScreenBounds();
    m_contentView = ui::make<ui::UIView>(Rect(0, 0, kCardWidth, kCardHeight));
    m_contentView->setCenter({screen.width() / 2, screen.height() / 2});
    m_contentView->setBackgroundColor(user_card::kAccent);
    m_contentView->setCornerRadius(10);
    m_contentView->setClipsToBounds(true);
    // Taps inside the card never reach the backdrop.
    m_contentView->addGestureRecognizer(
        std::make_shared<ui::UITapGestureRecognizer>([this](ui::UIGestureRecognizer&) { doClickContentView(); }));
    addSubview(m_contentView);

    const ui::Size close = imageSize("close");
    auto closeImage = ui::make<ui::UIButton>(Rect(kCardWidth - 12 - close.width, 12, close.width, close.height));
    closeImage->setImage(ui::UIImage::imageNamed("close"), ui::ControlStateNormal);
    // The picture just shows the cross. Taps go to the bare button added after it, which reaches 5
    // points further on each side; that is why its top is 7 where the picture's is 12.
    closeImage->setUserInteractionEnabled(false);
    m_contentView->addSubview(closeImage);
    auto closeArea = ui::make<ui::UIButton>(Rect(closeImage->frame().x() - 5, 7, close.width + 10, close.height + 10));
    closeArea->addTarget(this, [this](ui::UIControl&) { dismiss(); }, ui::ControlEventTouchUpInside);
    m_contentView->addSubview(closeArea);

    const ui::Size frame = imageSize("play_1_03");
    // Vertically centred on the avatar, whose top is at 20, and shifted 3 points to the right. It
    // is added before the head button and so lies beneath it.
    m_onMicImageView = ui::make<ui::UIImageView>(
        Rect((kCardWidth - frame.width) / 2 + 3, (kAvatarSize - frame.height) / 2 + 20, frame.width, frame.height));
    std::vector<ui::UIImagePtr> frames;
    for (int i = 1; i <= kLiveFrames; ++i)
        if (auto image = ui::UIImage::imageNamed("play_" + std::to_string(i) + "_03"))
            frames.push_back(image);
    m_onMicImageView->setAnimationImages(frames);
    // A tenth of a second for each frame found: ten frames run for one second. If a picture is
    // missing, the round gets shorter but the pace stays the same.
    m_onMicImageView->setAnimationDuration(double(frames.size()) / 10);
    m_onMicImageView->setAnimationRepeatCount(0);
    m_onMicImageView->setHidden(true);
    m_contentView->addSubview(m_onMicImageView);

    m_headBtn = ui::make<ui::UIButton>(Rect((kCardWidth - kAvatarSize) / 2, 20, kAvatarSize, kAvatarSize));
    m_headBtn->setCornerRadius(kAvatarSize / 2);
    m_headBtn->setClipsToBounds(true);
    m_headBtn->setBackgroundColor(ui::clearColor());
    m_headBtn->addTarget(this, [this](ui::UIControl&) { onClickHeadBtn(); }, ui::ControlEventTouchUpInside);
    m_contentView->addSubview(m_headBtn);

    // Placeholder values, replaced once the user is known. The row has to exist now because the
    // number label takes its top from the row's frame, and the views below it are placed from that
    // label in turn.
    buildNameSexLevelViewLayout("   ", 0, 0, 0, 1, 1);

    const double numberTop = m_nameSexLevelContentView->frame().maxY() + kInnerGap;
    m_finishedLabel = user_card::makeLabel(Rect(0, numberTop, kCardWidth, kNumberLineHeight),
                                platform::Font::named("Helvetica-Light", 14), ui::whiteColor());
    m_contentView->addSubview(m_finishedLabel);

    m_introPill = ui::make<ui::UIView>(Rect((kCardWidth - kEmptyPillWidth) / 2, m_finishedLabel->frame().maxY() + kInnerGap,
                                            kEmptyPillWidth, kPillHeight));
    m_introPill->setBackgroundColor(ui::withAlpha(ui::blackColor(), 0.4));
    m_introPill->setCornerRadius(kPillHeight / 2);
    m_contentView->addSubview(m_introPill);
    m_introLabel = user_card::makeLabel(Rect(kPillHeight / 2, 0, kEmptyPillWidth - kPillHeight, kPillHeight),
                             Extention::pingfangRFontWithSize(11), ui::whiteColor());
    m_introLabel->setText("个性签名");
    m_introPill->addSubview(m_introLabel);

    const double countsTop = m_introPill->frame().maxY() + 12;
    m_numView = ui::make<ui::UIImageView>(Rect(0, countsTop, kCardWidth, kCardHeight - countsTop));
    m_numView->setImage(ui::UIImage::imageNamed("baidu"));
    m_contentView->addSubview(m_numView);
    const double countsWidth = kCardWidth - kCountsWidthInset;
    auto columns = ui::make<ui::UIView>(Rect(kCountsWidthInset / 2, 0, countsWidth, m_numView->frame().height()));
    m_numView->addSubview(columns);
    auto column = [&](int index, const char* title) {
        const double x = index * countsWidth / 2;
        auto count = user_card::makeLabel(Rect(x, 30, countsWidth / 2, 16), platform::Font::named("Helvetica-Bold", 16), user_card::kAccent);
        count->setText("0");
        columns->addSubview(count);
        auto name = user_card::makeLabel(Rect(x, count->frame().maxY() + kInnerGap, countsWidth / 2, 14),
                              Extention::pingfangMFontWithSize(14), ui::rgb(51, 51, 51));
        name->setText(title);
        columns->addSubview(name);
        return count;
    };
    m_followsLabel = column(0, "关注");
    m_fansLabel = column(1, "粉丝");
    return *m_contentView;
}

void VMDirectUserInfoView::buildNameSexLevelViewLayout(const std::string& name, int32_t sex, int32_t userLevel,
                                                       int32_t anchorLevel, int32_t userLevelBase,
                                                       int32_t anchorLevelBase)
{
    const auto nameFont = Extention::pingfangMFontWithSize(14);
    // The cap keeps a long name from pushing the sex icon and the two level badges off the row.
    const double nameWidth = std::min(kMaxNameWidth, WQSize::sizeWithFontByHeight(name, nameFont, 30).width);
    // The views are created on the first call alone; later calls refill them and centre the row
    // again. So the row can be rebuilt after each answer without stacking up views.
    if (!m_nameSexLevelContentView) {
        m_nameSexLevelContentView = ui::make<ui::UIView>(
            Rect(0, m_headBtn->frame().maxY() + kInnerGap, kCardWidth, kNameRowHeight));
        m_contentView->addSubview(m_nameSexLevelContentView);
        m_nameLabel = user_card::makeLabel(Rect(0, 0, nameWidth, kNameRowHeight), nameFont, ui::whiteColor());
        m_nameSexLevelContentView->addSubview(m_nameLabel);
        const ui::Size icon = imageSize("nan_icon");
        m_sexImageView = ui::make<ui::UIImageView>(Rect(0, (kNameRowHeight - icon.height) / 2, icon.width, icon.height));
        m_nameSexLevelContentView->addSubview(m_sexImageView);
        m_userLevelImageView = XXLevelCenter::levelViewWithType(1, false);
        m_anchorLevelImageView = XXLevelCenter::levelViewWithType(1, true);
        m_nameSexLevelContentView->addSubview(m_userLevelImageView);
        m_nameSexLevelContentView->addSubview(m_anchorLevelImageView);
    }
    m_nameLabel->setText(name);
    m_nameLabel->setFrame(Rect(0, 0, nameWidth, kNameRowHeight));
    // The badges report their size when they are filled, and the row's width depends on both
    // sizes, so this has to come before the frames are set.
    const ui::Size wealth = m_userLevelImageView->setUpDataWithLevel(userLevel, false, userLevelBase);
    const ui::Size charm = m_anchorLevelImageView->setUpDataWithLevel(anchorLevel, true, anchorLevelBase);
    m_sexImageView->setImage(ui::UIImage::imageNamed(sex == 1 ? "nv_icon" : "nan_icon"));
    const double iconWidth = m_sexImageView->frame().width();
    // Name, icon and two badges with three gaps of 2. A name of 40, an icon of 15 and badges of 30
    // each give 40 + 2 + 15 + 2 + 30 + 2 + 30 = 121, and the row is then centred with that width.
    const double rowWidth = nameWidth + 2 + iconWidth + 2 + wealth.width + 2 + charm.width;
    Rect row = m_nameSexLevelContentView->frame();
    m_nameSexLevelContentView->setFrame(Rect((kCardWidth - rowWidth) / 2, row.y(), rowWidth, kNameRowHeight));
    Rect icon = m_sexImageView->frame();
    m_sexImageView->setFrame(Rect(nameWidth + 2, icon.y(), icon.width(), icon.height()));
    const double wealthX = nameWidth + 2 + iconWidth + 2;
    m_userLevelImageView->setFrame(Rect(wealthX, (kNameRowHeight - wealth.height) / 2, wealth.width, wealth.height));
    m_anchorLevelImageView->setFrame(
        Rect(wealthX + wealth.width + 2, (kNameRowHeight - charm.height) / 2, charm.width, charm.height));
}

void VMDirectUserInfoView::rebuildNameRow()
{
    // Needs m_userItem, which zovuWithUserInfo sets. Gifts given feed the user level and gifts
    // accepted the anchor level, in the argument order of the layout method.
    const auto& u = *m_userItem;
    buildNameSexLevelViewLayout(u.name(), u.sexType, u.givenGiftLevel, u.acceptGiftLevel, u.givenGiftBase,
                                u.acceptGiftBase);
}

ui::UILabel& VMDirectUserInfoView::introLabel()
{
    contentView();
    refreshIntro();
    return *m_introLabel;
}

void VMDirectUserInfoView::refreshIntro()
{
    double pillWidth = kEmptyPillWidth;
    std::string text = "个性签名";
    if (!m_userIntro.empty()) {
        double w = WQSize::sizeWithFontByHeight(m_userIntro, m_introLabel->font(), m_introLabel->frame().height()).width;
        // Limits the text's width: a long intro is held to the card's width less 24, and one
        // narrower than 50 - kPillHeight is widened to 50 so that the pill does not shrink to a
        // dot.
        if (w > kCardWidth - 24)
            w = kCardWidth - 24;
        else if (w < 50 - kPillHeight)
            w = 50;
        // The rounded ends take half the pill's height on each side, so the label is left with
        // exactly w. A text 120 wide gives a pill of 120 + kPillHeight and a label of 120.
        pillWidth = w + kPillHeight;
        text = m_userIntro;
    }
    const Rect pill = m_introPill->frame();
    m_introPill->setFrame(Rect((kCardWidth - pillWidth) / 2, pill.y(), pillWidth, pill.height()));
    m_introLabel->setFrame(Rect(kPillHeight / 2, 0, pillWidth - kPillHeight, pill.height()));
    m_introLabel->setText(text);
    // The first intro refresh is also what creates the bottom row, so m_isZovuAuth must be decided
    // before refreshIntro runs. The manage view comes second, when userInterfaceView has already
    // stretched the card.
    userInterfaceView();
    if (m_isZovuAuth)
        manageView();
}

void VMDirectUserInfoView::setFans(int32_t fans)
{
    m_fansNum = fans;
    // Printed as unsigned, so a count past the signed range still reads correctly: 3000000000 is
    // stored as -1294967296 but shown as 3000000000. setFollows does the same.
    m_fansLabel->setText(std::to_string(uint32_t(fans)));
}

void VMDirectUserInfoView::setFollows(int32_t follows)
{
    m_followsNum = follows;
    m_followsLabel->setText(std::to_string(uint32_t(follows)));
}

// --- Follow and gift ---------------------------------------------------------------------

ui::UIView& VMDirectUserInfoView::userInterfaceView()
{
    // The layout is picked on the first call from m_isZovuAuth, m_isInRoom and the user's ID.
    // Changing one of them afterwards does not rebuild the row.
    if (m_userInterfaceView)
        return *m_userInterfaceView;
    auto& card = contentView();
    const bool inert = isOwnCard() || isPlaceholder();
    if (!m_isZovuAuth) {
        m_userInterfaceView = ui::make<ui::UIView>(Rect(0, kCardHeight - kBarHeight, kCardWidth, kBarHeight));
        m_userInterfaceView->setBackgroundColor(user_card::kBar);
        card.addSubview(m_userInterfaceView);
        auto hairline = ui::make<ui::UIView>(Rect(0, 0, kCardWidth, 1));
        hairline->setBackgroundColor(user_card::kHairline);
        m_userInterfaceView->addSubview(hairline);
        auto divider = ui::make<ui::UIView>(Rect(kCardWidth / 2, (kBarHeight - 27) / 2, 1, 27));
        divider->setBackgroundColor(user_card::kHairline);
        m_userInterfaceView->addSubview(divider);
        const double focusHeight = imageSize("focus_sel").height;
        m_focusBtn = ui::make<ui::UIButton>(Rect(0, (kBarHeight - focusHeight) / 2, kCardWidth / 2, focusHeight));
        m_focusBtn->titleLabel().setFont(Extention::pingfangRFontWithSize(16));
        m_giftBtn = ui::make<ui::UIButton>(Rect(kCardWidth / 2, 0, kCardWidth / 2, kBarHeight));
        m_giftBtn->titleLabel().setFont(Extention::pingfangRFontWithSize(16));
        m_giftBtn->setTitle("送礼", ui::ControlStateNormal);
        // A gift needs a room and a user other than oneself or a placeholder; in the other cases
        // the button stays in place, grey and disabled, so the row keeps its two halves.
        if (m_isInRoom && !inert) {
            m_giftBtn->setTitleColor(user_card::kAccent, ui::ControlStateNormal);
            m_giftBtn->addTarget(this, [this](ui::UIControl&) { doSendGiftClick(); }, ui::ControlEventTouchUpInside);
        } else {
            m_giftBtn->setTitleColor(user_card::kGreyText, ui::ControlStateNormal);
            m_giftBtn->setEnabled(false);
        }
    } else {
        // The manage card is taller. Setting the frame keeps the top left corner, so the card is
        // centred again afterwards, and the counts picture is stretched to reach the new bottom
        // edge.
        card.setFrame(Rect(card.frame().x(), card.frame().y(), kCardWidth, kManageCardHeight));
        card.setCenter({ui::mainScreenBounds().width() / 2, ui::mainScreenBounds().height() / 2});
        Rect counts = m_numView->frame();
        m_numView->setFrame(Rect(counts.x(), counts.y(), counts.width(), kManageCardHeight - counts.y()));
        m_userInterfaceView = ui::make<ui::UIView>(Rect((kCardWidth - kManageBoxWidth) / 2,
                                                        kManageCardHeight - kManageBoxFromBottom, kManageBoxWidth,
                                                        kManageBoxHeight));
        card.addSubview(m_userInterfaceView);
        const double focusHeight = imageSize("focus_sel").height;
        m_focusBtn = ui::make<ui::UIButton>(Rect(0, 0, kManageBoxWidth / 2, focusHeight));
        m_focusBtn->titleLabel().setFont(Extention::pingfangRFontWithSize(14));
        m_focusBtn->setTitleEdgeInsets({-10, 0, 0, 0});
        const double giftHeight = imageSize("gift_normal").height;
        m_giftBtn = ui::make<ui::UIButton>(Rect(kManageBoxWidth / 2, 0, kManageBoxWidth / 2, giftHeight));
        m_giftBtn->setBackgroundImage(ui::UIImage::imageNamed("gift_normal"), ui::ControlStateNormal);
        m_giftBtn->titleLabel().setFont(Extention::pingfangRFontWithSize(14));
        m_giftBtn->setTitleColor(ui::whiteColor(), ui::ControlStateNormal);
        m_giftBtn->setTitle("礼物", ui::ControlStateNormal);
        m_giftBtn->setTitleEdgeInsets({-10, 0, 0, 0});
        // The own card needs no test here, because zovuWithUserInfo does not set m_isZovuAuth for
        // it. Without a room the button keeps its look but has no action.
        if (m_isInRoom && !isPlaceholder())
            m_giftBtn->addTarget(this, [this](ui::UIControl&) { doSendGiftClick(); }, ui::ControlEventTouchUpInside);
        auto divider = ui::make<ui::UIView>(Rect(kManageBoxWidth / 2 - 1, 10, 1, kManageBoxHeight - 10));
        divider->setBackgroundColor(ui::whiteColor());
        m_userInterfaceView->addSubview(divider);
    }
    m_focusBtn->addGestureRecognizer(
        std::make_shared<ui::UITapGestureRecognizer>([this](ui::UIGestureRecognizer&) { doFocus(); }));
    m_userInterfaceView->addSubview(m_focusBtn);
    m_userInterfaceView->addSubview(m_giftBtn);
    // focusBtn calls back into this method. That ends at once because m_userInterfaceView is
    // already set, and m_focusBtn has to be set by now as well, so this call belongs after both.
    focusBtn();
    return *m_userInterfaceView;
}

ui::UIButton& VMDirectUserInfoView::focusBtn()
{
    // Returns the button and also redraws it from m_isFocus, so callers that change the follow
    // state call this and ignore the result.
    userInterfaceView();
    auto& button = *m_focusBtn;
    const bool inert = isOwnCard() || isPlaceholder();
    // One's own card and a placeholder show the plain follow title whatever m_isFocus holds, and
    // in the ordinary layout it is grey.
    const bool followed = !inert && m_isFocus;
    button.setTitle(followed ? "已关注" : "关注", ui::ControlStateNormal);
    if (!m_isZovuAuth) {
        button.setTitleColor(inert || followed ? user_card::kGreyText : user_card::kAccent, ui::ControlStateNormal);
    } else {
        button.setBackgroundImage(ui::UIImage::imageNamed(followed ? "focus_sel" : "focus_normal"),
                                  ui::ControlStateNormal);
        button.setTitleColor(ui::whiteColor(), ui::ControlStateNormal);
    }
    return button;
}

void VMDirectUserInfoView::doFocus()
{
    // A card that outlived its session acts for nobody.
    if (user_card::loggedInId() == 0)
        return;
    if (isOwnCard())
        return;
    // Without m_noFollowEnable the card can follow but not unfollow, so a tap on a followed user
    // ends here. With it, the same tap goes on and sends the opposite state.
    if (!m_noFollowEnable && m_isFocus)
        return;
    if (isPlaceholder())
        return;
    const bool follow = !m_isFocus;
    auto& services = LiveRoomPanelServices::shared();
    // For a robot no answer is awaited: the service's record is updated and the card shows the new
    // state at once.
    if (m_userItem->isRobot) {
        services.updateUserID(m_userID, follow);
        showFollow(follow);
        return;
    }
    // One request at a time. A second tap before the answer would read the same m_isFocus and send
    // the same follow again; the answer clears the flag, whether it succeeded or failed.
    if (m_followAsked)
        return;
    // The card shows a follow, and the room hears of it, once the service
    // holds it: a refusal or no answer leaves the card as it was and is said
    // on the screen the card came from, shown or closed meanwhile.
    m_followAsked = true;
    // The user's answer, not only the card's: it reaches the opener's block
    // though the card went, so the card is held weakly to tell which way.
    std::weak_ptr<VMDirectUserInfoView> weak = self();
    // The screen and the opener's callback are copied into the closure, because the card's own
    // members cannot be reached once the weak pointer has expired.
    auto answered = platform::UserSession::bound([weak, screen = m_parentController, onFollowChange = m_onFollowChange,
                                                  follow](int64_t code, const std::string&) {
        const auto card = weak.lock();
        if (card)
            card->m_followAsked = false;
        const auto parent = screen.lock();
        if (parent)
            HUD::hideLoading(*parent);
        if (code != 0) {
            if (parent)
                HUD::zovuToast(*parent, NSObjectXX::kNetworkFailureText);
            return;
        }
        // The follow lookup begun in startLoads may have set the new state already; then
        // showFollow is skipped and the fan count is not moved twice.
        if (card && card->m_isFocus != follow)
            return card->showFollow(follow);
        // A living card tells the opener through showFollow, so this direct call is left for a
        // card that has gone, and the callback runs at most once for an answer.
        if (!card && onFollowChange)
            onFollowChange(follow);
    });
    if (follow && m_isInRoom)
        services.followAndTell(m_userID, std::move(answered));
    else
        services.follow(m_userID, follow, std::move(answered));
}

void VMDirectUserInfoView::showFollow(bool follow)
{
    m_isFocus = follow;
    focusBtn();
    if (m_onFollowChange)
        m_onFollowChange(follow);
    // The count is adjusted on the card and not asked for again: 12 becomes 13 on a follow and 11
    // on an unfollow, while an unfollow at 0 stays at 0.
    setFans(follow ? m_fansNum + 1 : std::max(0, m_fansNum - 1));
}

void VMDirectUserInfoView::doSendGiftClick()
{
    if (isOwnCard())
        return;
    // The room's target has to be written before the notification goes out, so that a listener
    // reading it during the post finds this card's user and not the previous one.
    if (auto room = currentRoom())
        room->currentInterfaceUser = m_userItem;
    platform::NotificationCenter::defaultCenter().post("USERINFOCLICK", {}, nlohmann::json{{"type", "0"}});
    dismiss();
}

// --- Filling the card ----------------------------------------------------------------------

void VMDirectUserInfoView::zovuWithUserInfo(const std::shared_ptr<VMUserItem>& item)
{
    if (!item)
        return;
    contentView();
    // The ID comes first because isPlaceholder and isOwnCard, used just below, compare against it.
    m_userID = item->ID;
    m_userItem = item;
    auto me = loggedInUser();
    // Managing takes a logged-in viewer whose power is strictly greater, while iRoomType is false:
    // power 2 may manage power 1, but not another 2. One's own card and a placeholder are ruled
    // out.
    m_isZovuAuth = !isPlaceholder() && !isOwnCard() && !VMTempData::instance().iRoomType && me
                   && item->power < me->power;
    if (!isOwnCard())
        buildJuBaoButton();
    m_userIntro = item->userIntro();
    refreshIntro();
    // Both counts are cleared before the loads begin, since startLoads can set some at once, such
    // as one fan for a followed robot. Clearing them afterwards would wipe those values.
    setFans(0);
    setFollows(0);
    startLoads();
    rebuildNameRow();
    char number[48];
    // The prefix takes 10 bytes in UTF-8 and a 64-bit number at most 20, so with the closing zero
    // 31 of the 48 bytes are used at most.
    std::snprintf(number, sizeof number, "澄屿号:%lld", static_cast<long long>(m_userID));
    m_finishedLabel->setText(number);
    zovuAnimation();
}

void VMDirectUserInfoView::loadAvatar()
{
    // The robot branch holds the card weakly instead of using m_scope: its callback also has to
    // drop the picture from the cache, and that must happen even when the card has gone before the
    // download ends.
    std::weak_ptr<VMDirectUserInfoView> weak = self();
    if (m_userItem->isRobot) {
        const std::string url = robotAvatarURL(*m_userItem);
        // Robots' pictures are made anew for every card: none is kept.
        WebImage::setImageWithURL(
            m_headBtn, url, ui::ControlStateNormal, ui::UIImage::imageNamed("Default_Image"),
            [weak, url](ui::UIImagePtr image) {
                auto card = weak.lock();
                if (image) {
                    platform::ImageCache::shared().removeImageForKey(url);
                } else if (card) {
                    card->m_headBtn->setImage(ui::UIImage::imageNamed("Default_Image"), ui::ControlStateNormal);
                }
            },
            WebImage::RetryFailed);
        return;
    }
    // Here the callback does nothing but restore the default picture on the button, so it may be
    // dropped together with the card.
    WebImage::setBackgroundImageWithURL(m_headBtn, m_userItem->smallHeadUrl(), ui::ControlStateNormal,
                                        ui::UIImage::imageNamed("Default_Image_big"),
                                        m_scope.bind([this](ui::UIImagePtr image) {
                                            if (!image)
                                                m_headBtn->setBackgroundImage(
                                                    ui::UIImage::imageNamed("Default_Image_big"),
                                                    ui::ControlStateNormal);
                                        }));
}

void VMDirectUserInfoView::startLoads()
{
    auto& services = LiveRoomPanelServices::shared();
    loadAvatar();
    // Robots send none of the requests below. Their follow state comes from the service's own
    // record, and the fan count is 1 when followed and otherwise stays at the 0 set before.
    if (m_userItem->isRobot) {
        m_isFocus = services.isFocusWithID(m_userID);
        if (m_isFocus)
            setFans(1);
        focusBtn();
        return;
    }
    // The answers reach the card while it lives (a card dismissed but still
    // held takes them), and never hold it.
    const int64_t id = m_userID;
    services.GetUserInfo(id, m_scope.bind([this](bool success, std::shared_ptr<VMUserItem> user, const std::string&) {
        if (!success || !user)
            return;
        // This is the opener's own object and not a copy, so other holders of the item, such as
        // the list it came from, see the new name and intro as well. The level answer below writes
        // to the same object.
        auto& item = *m_userItem;
        m_userIntro = user->userIntro();
        item.setName(user->name());
        item.setUserIntro(user->userIntro());
        item.bAuth = user->bAuth;
        item.setPhoneNum(user->storedPhoneNum());
        item.sexType = user->sexType;
        refreshIntro();
        rebuildNameRow();
    }));
    // Inside a room the viewer's own follow count is taken from the list of IDs the service
    // already holds, so no request is needed; otherwise the number is asked for.
    if (isOwnCard() && m_isInRoom) {
        setFollows(int32_t(services.focusIDs().size()));
        m_isFocus = services.isFocusWithID(id);
    } else {
        services.getFollowNum(id, m_scope.bind([this](bool success, const nlohmann::json& data) {
            // The answer is a bare value, while jsonInt reads a member of an object. Wrapping it
            // as {"n": 57} lets the same range check apply and gives 57.
            if (success)
                setFollows(int32_t(jsonInt(nlohmann::json{{"n", data}}, "n")));
        }));
        // The returned state is shown at once by the focusBtn call below, and the callback
        // corrects it when the answer arrives.
        m_isFocus = services.isFocusWithIDCallBack(id, m_scope.bind([this](bool following) {
            m_isFocus = following;
            focusBtn();
        }));
    }
    focusBtn();
    services.getFanNum(id, m_scope.bind([this](bool success, const nlohmann::json& data) {
        if (success)
            setFans(int32_t(jsonInt(nlohmann::json{{"n", data}}, "n")));
    }));
    services.getUserLevelCallBack(id, m_scope.bind([this](bool success, const nlohmann::json& data) {
        if (!success || !data.is_object())
            return;
        applyLevels(*m_userItem, data);
        rebuildNameRow();
    }));
    // In a room the live mark is decided on the spot, by whether this user is the room's anchor.
    // Outside a room the service is asked, except for one's own card, which gets no mark.
    if (m_isInRoom) {
        if (currentAnchorId() == id)
            startLiveAnimation();
    } else if (!isOwnCard()) {
        services.GetAnchorLiveStatus(id, m_scope.bind([this](bool live, const nlohmann::json&) {
            if (live)
                startLiveAnimation();
        }));
    }
}

void VMDirectUserInfoView::startLiveAnimation()
{
    m_onMicImageView->setHidden(false);
    m_onMicImageView->startAnimating();
}

void VMDirectUserInfoView::stopLiveAnimation()
{
    m_onMicImageView->stopAnimating();
    m_onMicImageView->setHidden(true);
}

// --- Entering the user's room ---------------------------------------------------------------

void VMDirectUserInfoView::onClickHeadBtn()
{
    if (m_isInRoom || isOwnCard())
        return;
    // The status is asked again at the tap, because the one loaded with the card may be out of
    // date and the room's entry data is needed anyway. If he is no longer live, the mark on the
    // card is switched off.
    LiveRoomPanelServices::shared().GetAnchorLiveStatus(m_userID, m_scope.bind([this](bool live, const nlohmann::json& room) {
        if (live)
            loginroom(room);
        else
            stopLiveAnimation();
    }));
}

void VMDirectUserInfoView::loginroom(const nlohmann::json& room)
{
    if (!room.is_object())
        return;
    // The card starts to leave before the room is known to open. Its dismissal holds the card
    // until the slide ends, so the rest of this method can still use it.
    dismiss();
    auto anchor = std::make_shared<VMUserItem>();
    anchor->ID = jsonInt(room, "id");
    anchor->setName(NSObjectXX::URLDecodedString(room.value("name", nlohmann::json())));
    anchor->setPhoneNum(int32_t(jsonInt(room, "phid")));
    const int64_t kind = jsonInt(room, "stype");
    VMDirectSeedingOpener::ViewerEntry entry;
    entry.entry = room;
    // A nonzero kind brings its own pull address, family and levels. For kind 0 pullUrl stays
    // unset, which leaves the entry's "url" in charge, and the room's topic replaces the name set
    // above.
    if (kind != 0) {
        entry.pullUrl = jsonText(room, "url");
        anchor->familyID = jsonInt(room, "familyid");
        anchor->familyName = jsonText(room, "familyname");
        const auto user = room.find("userInfo");
        // When "userInfo" is there, its ID, name and photo number replace those read from the top
        // level. This name is taken as it stands, while "name" and "topic" are URL-decoded.
        if (user != room.end() && user->is_object()) {
            anchor->setName(jsonText(*user, "nick_nm"));
            anchor->ID = jsonInt(*user, "user_id");
            anchor->setPhoneNum(int32_t(jsonInt(*user, "photo_num")));
        }
        const auto levels = room.find("levelInfo");
        if (levels != room.end() && levels->is_object())
            applyLevels(*anchor, *levels);
    } else {
        anchor->setName(NSObjectXX::URLDecodedString(room.value("topic", nlohmann::json())));
    }
    entry.anchor = anchor;
    auto p = parent();
    if (!p)
        return;
    // Shares the card's ownership count but points at its delegate base. The opener takes it as a
    // weak pointer, so the role by itself does not keep the dismissed card alive.
    auto delegate = std::shared_ptr<VMRoomWebClientDelegate>(self(), static_cast<VMRoomWebClientDelegate*>(this));
    auto screen = VMDirectSeedingOpener::openViewerRoom(*p, entry, delegate);
    if (screen)
        m_nav = std::dynamic_pointer_cast<BSNavigationController>(screen->navigationController()
                                                                      ? screen->navigationController()->shared_from_this()
                                                                      : nullptr);
    // The parent's own: its loading is hidden while it is owned, whether or
    // not this card is still up.
    platform::MainLoop::main().postDelayed(std::chrono::milliseconds(int(kLoadingHideSeconds * 1000)),
                                           p->bind([parent = p.get()] { HUD::hideLoading(*parent); }));
}

// --- Showing and dismissing --------------------------------------------------------------------

void VMDirectUserInfoView::zovuAnimation()
{
    auto& card = contentView();
    const Rect screen = ui::mainScreenBounds();
    const ui::Point centre{screen.width() / 2, screen.height() / 2};
    const double h = card.bounds().height();
    ui::UIView::performWithoutAnimation([&] {
        // The card starts just below the screen: with a height of 667 and a card of 300 its centre
        // is at 817. It rises to 333.5, goes on to 328.5 and 338.5, and settles at 333.5, each
        // step started by the end of the one before.
        card.setCenter({centre.x, screen.height() + h / 2});
        card.setTransform(ui::AffineTransform::scale(1, 1.2));
    });
    // The completion blocks hold the card strongly, so it lives through the whole chain even if it
    // is removed from the window in between.
    auto keep = self();
    ui::UIView::animate(
        kStepSeconds,
        [&card, centre] {
            // The kit's centre setter goes through the frame: the scale must
            // be gone first or the card's size would take it.
            card.setTransform(ui::AffineTransform::identity());
            card.setCenter(centre);
        },
        [keep, centre](bool) {
            auto& card = *keep->m_contentView;
            ui::UIView::performWithoutAnimation([&] { card.setCenter({centre.x, centre.y - 5}); });
            ui::UIView::animate(
                kStepSeconds, [&card, centre] { card.setCenter({centre.x, centre.y + 5}); },
                [keep, centre](bool) {
                    ui::UIView::animate(
                        kStepSeconds, [keep, centre] { keep->m_contentView->setCenter(centre); },
                        [keep](bool) {
                            // The backdrop tap is added at the very end, so a tap during the
                            // slide-in does not close the card. A card already removed, or one
                            // that has the recognizer, is left alone.
                            if (keep->m_gesture || !keep->superview())
                                return;
                            // The card owns this recognizer, so the handler keeps a raw pointer; a
                            // shared one would make the two hold each other for good.
                            keep->m_gesture = std::make_shared<ui::UITapGestureRecognizer>(
                                [raw = keep.get()](ui::UIGestureRecognizer&) { raw->dismiss(); });
                            keep->addGestureRecognizer(keep->m_gesture);
                        });
                });
        });
}

void VMDirectUserInfoView::dismiss()
{
    // The backdrop tap is taken away first, so that a further tap during the slide-out does not
    // start it over.
    if (m_gesture) {
        removeGestureRecognizer(m_gesture.get());
        m_gesture.reset();
    }
    auto& card = contentView();
    const Rect screen = ui::mainScreenBounds();
    const double h = card.bounds().height();
    ui::UIView::performWithoutAnimation([&] {
        // A dismissal may interrupt the slide-in, so the scale is cleared and the card put in the
        // centre; the way down then starts from the same place in each case.
        card.setTransform(ui::AffineTransform::identity());
        card.setCenter({screen.width() / 2, screen.height() / 2});
    });
    // Keeps the card alive until it has left its superview, also when the caller has dropped the
    // last other pointer to it.
    auto keep = self();
    ui::UIView::animate(
        kDismissSeconds, [&card, screen, h] { card.setCenter({screen.width() / 2, screen.height() + h / 2}); },
        [keep](bool) { keep->removeFromSuperview(); });
}

