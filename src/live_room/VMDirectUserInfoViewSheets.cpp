// The user card's report and management sheets: 举报 with its reasons, and
// the box an anchor or a room manager opens on a viewer's card (mute, kick,
// take off the mic, appoint or remove a manager), each sent as the room's
// operation.
#include "live_room/VMDirectUserInfoView.h"
#include "live_room/VMDirectUserInfoViewLook.h"

#include "live_room/LiveRoomPanelServices.h"
#include "live_room/VMDirectSeedingCtrl.h"
#include "live_room/XXComplainOpener.h"
#include "model/VMCurrentRoomItem.h"
#include "platform/ui/UIFontExtention.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImage.h"

#include <cmath>

using ui::Rect;

// Makes the one top-left button once. On the viewer's own card inside a room it is the mute button
// that opens the sheet of doJuBao. On every other card it is the report button of doJuBao2. It
// reads m_isMine, m_isInRoom and the user item, so these must be set before the first call, and
// later changes to them do not rebuild it.
void VMDirectUserInfoView::buildJuBaoButton()
{
    auto& card = contentView();
    // Tested after contentView(), which builds the card on first use, so a button made during that
    // build would be found here and not doubled.
    if (m_jubaoBtn)
        return;
    m_jubaoBtn = ui::make<ui::UIButton>(Rect(12, 8, 40, 20));
    m_jubaoBtn->setBackgroundColor(ui::clearColor());
    m_jubaoBtn->setTitleColor(ui::whiteColor(), ui::ControlStateNormal);
    m_jubaoBtn->titleLabel().setFont(Extention::pingfangLFontWithSize(12));
    if (m_isMine && m_isInRoom) {
        m_jubaoBtn->setTitle(m_userItem->isLimitSpeak ? "解禁" : "禁言", ui::ControlStateNormal);
        m_jubaoBtn->addTarget(this, [this](ui::UIControl&) { doJuBao(); }, ui::ControlEventTouchUpInside);
    } else {
        m_jubaoBtn->titleLabel().setFont(Extention::pingfangLFontWithSize(16));
        m_jubaoBtn->setTitle("举报", ui::ControlStateNormal);
        auto icon = ui::UIImage::imageNamed("jubao_icon");
        // Without the image the size is zero, so the icon takes no room and the button stays at x
        // 12. An icon 16 wide moves the button to x 28.
        const ui::Size size = icon ? icon->size() : ui::Size{};
        m_jubaoIcon = ui::make<ui::UIImageView>(Rect(12, 8, size.width, size.height));
        m_jubaoIcon->setImage(icon);
        // The icon needs its own recogniser because it lies beside the button, not in it. As in
        // UIKit, an image view ignores touches until this is switched on.
        m_jubaoIcon->setUserInteractionEnabled(true);
        m_jubaoIcon->addGestureRecognizer(
            std::make_shared<ui::UITapGestureRecognizer>([this](ui::UIGestureRecognizer&) { doJuBao2(); }));
        card.addSubview(m_jubaoIcon);
        m_jubaoBtn->setFrame(Rect(12 + size.width, 8, 40, 20));
        m_jubaoBtn->addTarget(this, [this](ui::UIControl&) { doJuBao2(); }, ui::ControlEventTouchUpInside);
    }
    card.addSubview(m_jubaoBtn);
}

// Closes the card first, then pushes the complaint screen on the opener's navigation controller.
// The opener is held weakly, so if it is gone, or has no navigation controller, the card just
// closes.
void VMDirectUserInfoView::doJuBao2()
{
    dismiss();
    auto p = parent();
    if (!p)
        return;
    // The room screen is flagged before the push begins, so it already knows of it when the
    // screens change. Openers of another type fail the cast and are left alone.
    if (m_isInRoom)
        if (auto* room = dynamic_cast<VMDirectSeedingCtrl*>(p.get()))
            room->setIsPush(true);
    if (auto* navigation = p->navigationController())
        XXComplainOpener::push(*navigation, m_userID);
}

// Moves the sheet's buttons, not its dimmed background. Sliding in ends exactly where the buttons
// were laid out, so they must be placed and added before the call. Twice the height is just enough
// for two stacked buttons: on a screen 600 high, the upper 60-high button has its centre at 510
// and starts at 630, with its top edge at 600.
void VMDirectUserInfoView::slideSheet(ui::UIView& sheet, bool in, std::function<void()> done)
{
    const auto subviews = sheet.subviews();
    if (in) {
        // The jump down must not be animated, or the buttons would be seen leaving before they
        // come in.
        ui::UIView::performWithoutAnimation([&] {
            for (const auto& v : subviews)
                v->setCenter({v->center().x, v->center().y + 2 * v->frame().height()});
        });
    }
    // The movement block borrows this method's locals, so it has to run before animate returns.
    // The completion runs later and therefore owns its callback.
    ui::UIView::animate(
        kSheetSeconds,
        [&] {
            for (const auto& v : subviews)
                v->setCenter({v->center().x, v->center().y + (in ? -2 : 2) * v->frame().height()});
        },
        [done = std::move(done)](bool) {
            // Slide-ins pass an empty function, and calling that would throw.
            if (done)
                done();
        });
}

// Opens the mute sheet over the whole screen, replacing one that is still up. It is added to the
// card's root view, not to the content view, so it also covers the backdrop. A tap on the dimmed
// area slides it out, while cancel removes it at once.
void VMDirectUserInfoView::doJuBao()
{
    if (m_jubaoView)
        m_jubaoView->removeFromSuperview();
    const Rect screen = ui::mainScreenBounds();
    m_jubaoView = ui::make<ui::UIView>(screen);
    m_jubaoView->setBackgroundColor(ui::withAlpha(ui::blackColor(), 0.3));
    m_jubaoView->addGestureRecognizer(
        std::make_shared<ui::UITapGestureRecognizer>([this](ui::UIGestureRecognizer&) { dismissJuBao(); }));
    const ui::Color title = ui::rgb(101, 106, 114);
    auto cancel = ui::make<ui::UIButton>(Rect(0, screen.height() - 60, screen.width(), 60));
    cancel->setBackgroundColor(ui::withAlpha(ui::whiteColor(), 0.9));
    cancel->titleLabel().setFont(platform::Font::systemFont(16));
    cancel->setTitleColor(title, ui::ControlStateNormal);
    cancel->setTitle("取消", ui::ControlStateNormal);
    // Held weakly because the sheet owns the button and the button owns this closure; a strong
    // pointer would keep all three alive in a ring.
    std::weak_ptr<ui::UIView> sheet = m_jubaoView;
    cancel->addTarget(
        this,
        [this, sheet](ui::UIControl&) {
            if (auto s = sheet.lock())
                s->removeFromSuperview();
            // Only the sheet this button belongs to is forgotten, not one opened since.
            if (m_jubaoView == sheet.lock())
                m_jubaoView.reset();
        },
        ui::ControlEventTouchUpInside);
    auto action = ui::make<ui::UIButton>(Rect(0, screen.height() - 120, screen.width(), 60));
    action->setBackgroundColor(ui::whiteColor());
    action->titleLabel().setFont(platform::Font::systemFont(16));
    action->setTitleColor(title, ui::ControlStateNormal);
    action->setTitle(m_userItem->isLimitSpeak ? "解禁" : "禁言", ui::ControlStateNormal);
    action->addTarget(this, [this](ui::UIControl&) { doForbiddenTalk(); }, ui::ControlEventTouchUpInside);
    m_jubaoView->addSubview(cancel);
    m_jubaoView->addSubview(action);
    addSubview(m_jubaoView);
    zovuJuBao();
}

void VMDirectUserInfoView::zovuJuBao()
{
    if (m_jubaoView)
        slideSheet(*m_jubaoView, true, {});
}

// Both the card and the sheet are held until the slide ends, since the completion uses them. The
// member is cleared only if it still names this sheet, so one opened during the 0.3 seconds is
// kept.
void VMDirectUserInfoView::dismissJuBao()
{
    auto sheet = m_jubaoView;
    if (!sheet)
        return;
    auto keep = self();
    slideSheet(*sheet, false, [keep, sheet] {
        sheet->removeFromSuperview();
        if (keep->m_jubaoView == sheet)
            keep->m_jubaoView.reset();
    });
}

// Sends the opposite of the user's present state: for a user who may speak it sends operation 12
// and the button then offers 解禁; for a muted one, 13 and 禁言. With nobody logged in nothing is sent
// and the sheet stays up.
void VMDirectUserInfoView::doForbiddenTalk()
{
    if (user_card::loggedInId() == 0)
        return;
    const bool muted = m_userItem->isLimitSpeak;
    const int32_t operation = muted ? user_card::kUnmuteOperation : user_card::kMuteOperation;
    const char* next = muted ? "禁言" : "解禁";
    const int32_t answer = LiveRoomPanelServices::shared().liveZovuManageUserWithUserID(m_userID, operation, 0, "");
    // 1001 means no network, so the button keeps its title. Any other answer changes it, and the
    // sheet goes in either case.
    if (answer == 1001)
        toast("网络不可用,请检查网络设置！");
    else if (m_jubaoBtn)
        m_jubaoBtn->setTitle(next, ui::ControlStateNormal);
    if (m_jubaoView) {
        m_jubaoView->removeFromSuperview();
        m_jubaoView.reset();
    }
}

// Builds the bottom bar once, from the card's height and the user's state at that moment. The card
// must have its final height and the user item must be set by then: at 351 high the bar starts at
// y 301.
ui::UIView& VMDirectUserInfoView::manageView()
{
    if (m_manageView)
        return *m_manageView;
    auto& card = contentView();
    const double height = card.bounds().height();
    m_manageView = ui::make<ui::UIView>(Rect(0, height - kBarHeight, kCardWidth, kBarHeight));
    m_manageView->setBackgroundColor(user_card::kBar);
    auto hairline = ui::make<ui::UIView>(Rect(0, 0, kCardWidth, 1));
    hairline->setBackgroundColor(user_card::kHairline);
    m_manageView->addSubview(hairline);
    // Rounded down to keep the cells on whole points: 275 / 4 gives 68, with dividers at 68, 136
    // and 204 and 3 points left over at the right edge.
    const double cell = std::floor(kCardWidth / 4);
    auto me = logged_in_user_and_room::loggedInUser();
    auto room = logged_in_user_and_room::currentRoom();
    const bool canAppoint = me && me->power > 30;
    // With no current room the user counts as not speaking, so only the login source can then rule
    // the mic out.
    const bool canTakeToMic =
        m_userItem->loginSource != user_card::kNoMicLoginSource && !(room && room->isSpeaking(m_userID));
    const char* titles[] = {"任命", "踢人", "抱1麦", "抱2麦"};
    // Same order as the titles, and as the tags 10010 to 10013 that doClickManage switches on; the
    // three must change together.
    const bool enabled[] = {canAppoint, true, canTakeToMic, canTakeToMic};
    for (int i = 0; i < 4; ++i) {
        auto label = user_card::makeLabel(Rect(i * cell, 0, cell, kBarHeight), Extention::pingfangRFontWithSize(16),
                               enabled[i] ? user_card::kAccent : user_card::kGreyText);
        label->setText(titles[i]);
        label->setTag(user_card::kManageTagBase + i);
        label->setUserInteractionEnabled(true);
        // A cell that is not allowed stays visible in grey but gets no recogniser, so
        // doClickManage does not check the right again.
        if (enabled[i]) {
            const int64_t tag = user_card::kManageTagBase + i;
            label->addGestureRecognizer(
                std::make_shared<ui::UITapGestureRecognizer>([this, tag](ui::UIGestureRecognizer&) { doClickManage(tag); }));
        }
        m_manageView->addSubview(label);
        if (i < 3) {
            auto divider = ui::make<ui::UIView>(Rect((i + 1) * cell, (kBarHeight - 27) / 2, 1, 27));
            divider->setBackgroundColor(user_card::kHairline);
            m_manageView->addSubview(divider);
        }
    }
    card.addSubview(m_manageView);
    return *m_manageView;
}

// Turns a cell's tag into its action. The first only opens the appointment sheet; the others send
// at once, with the mic number 1 or 2 as the last argument. Unknown tags do nothing.
void VMDirectUserInfoView::doClickManage(int64_t tag)
{
    if (user_card::loggedInId() == 0)
        return;
    auto& services = LiveRoomPanelServices::shared();
    switch (tag) {
    case user_card::kManageTagBase:
        zovuAddAuthView();
        break;
    case user_card::kManageTagBase + 1:
        services.liveZovuManageUserWithUserID(m_userID, user_card::kKickOperation, 0, kKickReason);
        break;
    case user_card::kManageTagBase + 2:
        services.manageMicWithUserID(m_userID, user_card::kMicTakeOperation, 1);
        break;
    case user_card::kManageTagBase + 3:
        services.manageMicWithUserID(m_userID, user_card::kMicTakeOperation, 2);
        break;
    default:
        break;
    }
}

// Opens the appointment sheet inside the card, not over the screen, and does nothing while one is
// present. As dismissAddAuth clears the member only when its slide ends, a tap during that slide
// opens no second sheet.
void VMDirectUserInfoView::zovuAddAuthView()
{
    if (m_addAuthView)
        return;
    auto& card = contentView();
    const Rect bounds = card.bounds();
    m_addAuthView = ui::make<ui::UIView>(bounds);
    m_addAuthView->setBackgroundColor(ui::withAlpha(ui::blackColor(), 0.3));
    m_addAuthView->addGestureRecognizer(
        std::make_shared<ui::UITapGestureRecognizer>([this](ui::UIGestureRecognizer&) { dismissAddAuth(); }));
    auto cancel = ui::make<ui::UIButton>(Rect(0, bounds.height() - 40, bounds.width(), 40));
    cancel->setBackgroundColor(ui::withAlpha(ui::whiteColor(), 0.9));
    cancel->titleLabel().setFont(platform::Font::systemFont(13));
    cancel->setTitleColor(user_card::kGreyText, ui::ControlStateNormal);
    cancel->setTitle("取消", ui::ControlStateNormal);
    cancel->addTarget(this, [this](ui::UIControl&) { dismissAddAuth(); }, ui::ControlEventTouchUpInside);
    m_addAuthView->addSubview(cancel);
    // Only these powers have an operation to offer: no button, rather than
    // one that would send an operation the room server does not know.
    const int32_t power = m_userItem->power;
    int32_t operation = 0;
    const char* title = nullptr;
    // A power of 20 offers operation 10 and 30 offers 11. At 25 or 50 the title stays null and the
    // sheet has only its cancel button.
    if (power <= 20) {
        operation = user_card::kAppointOperation;
        title = "任命管理员";
    } else if (power == 30 || power == 40) {
        operation = user_card::kRemoveOperation;
        title = "解除管理员";
    }
    if (title) {
        auto action = ui::make<ui::UIButton>(Rect(0, bounds.height() - 80, bounds.width(), 40));
        action->setBackgroundColor(ui::whiteColor());
        action->titleLabel().setFont(platform::Font::systemFont(13));
        action->setTitleColor(user_card::kAccent, ui::ControlStateNormal);
        action->setTitle(title, ui::ControlStateNormal);
        action->setTag(operation);
        action->addTarget(
            this, [this, operation](ui::UIControl&) { doAddManagerAuth(operation); }, ui::ControlEventTouchUpInside);
        m_addAuthView->addSubview(action);
    }
    card.addSubview(m_addAuthView);
    // Comes last because the slide moves just the buttons the sheet holds at that moment.
    zovuAddAuth();
}

void VMDirectUserInfoView::zovuAddAuth()
{
    if (m_addAuthView)
        slideSheet(*m_addAuthView, true, {});
}

// The sheet slides away whether or not anything was sent, and without waiting for the result.
// Unlike the mute and kick calls, this one hands over the whole user item, not just the number.
void VMDirectUserInfoView::doAddManagerAuth(int32_t operation)
{
    if (user_card::loggedInId() == 0)
        return dismissAddAuth();
    LiveRoomPanelServices::shared().manageUserWithUserID(m_userItem, operation, 0, "");
    dismissAddAuth();
}

// Works as dismissJuBao does: the completion holds card and sheet, and a call with no sheet open
// does nothing.
void VMDirectUserInfoView::dismissAddAuth()
{
    auto sheet = m_addAuthView;
    if (!sheet)
        return;
    auto keep = self();
    slideSheet(*sheet, false, [keep, sheet] {
        sheet->removeFromSuperview();
        if (keep->m_addAuthView == sheet)
            keep->m_addAuthView.reset();
    });
}
