/*
 * Lays out a sheet that slides up and turns a tap on one of its buttons into a share request. The
 * button's tag goes to clickButton, which finds the room's owner and, when he has no name yet,
 * asks the service for him. The resulting ShareInfo passes through shareWith, which maps the tag
 * to a platform number, to share, which sends it and shows the result. Owner, room kind and link
 * are worked out at the tap, not when the sheet opens.
 */
#include "live_room/VMDirectShareView.h"

#include "app_kit/UIViewControllerHUD.h"
#include "foundation/QNCommon.h"
#include "foundation/VMWebClientManager.h"
#include "live_room/LiveRoomPanelServices.h"
#include "live_room/LiveRoomRandom.h"
#include "live_room/VMDirectSeedingCtrl.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMTempData.h"
#include "model/VMUserItem.h"
#include "platform/Bundle.h"
#include "platform/OutsideSdk.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/WebImage.h"
#include "web_api/ServerURL.h"

#include <cstdio>

namespace {

struct PlatformButton {
    int64_t tag;
    const char* image;
    const char* title;
};

// The order here is the order on screen from left to right. bulidLayout walks exactly four entries
// and centres the row for four, so a change in number has to be made there as well.
const PlatformButton kButtons[] = {{VMDirectShareView::kWechatTag, "share_wechat", "微信"},
                                   {VMDirectShareView::kWeiboTag, "share_weibo", "微博"},
                                   {VMDirectShareView::kMomentsTag, "share_pyq", "朋友圈"},
                                   {VMDirectShareView::kQQTag, "share_qq", "QQ"}};

// The room's owner: the anchor himself on his own zovu, else the room's anchor.
std::shared_ptr<VMUserItem> roomOwner()
{
    auto me = VMWebClientManager::defaultWebClient().currentUserItem();
    if (VMTempData::instance().isMine)
        return me;
    auto room = me ? me->currentRoomItem() : nullptr;
    if (!room)
        return nullptr;
    // The anchor pointer is read under the room's list lock, and the shared pointer returned keeps
    // the owner alive after the lock is released.
    std::scoped_lock hold(room->userListLock);
    return room->anchorUserItem;
}

} // namespace

VMDirectShareView::VMDirectShareView(ui::Rect frame)
    : ui::UIView(frame)
{
    // The layout has to come first: it puts the panel one full height below the sheet's top, and
    // the animation to y 0 is what makes it slide up.
    bulidLayout();
    ui::UIView::animate(kSlideSeconds, [this] {
        m_panel->setFrame(ui::Rect(0, 0, bounds().width(), bounds().height()));
    });
}

void VMDirectShareView::bulidLayout()
{
    const double screenWidth = ui::mainScreenBounds().width();
    const double h = bounds().height();
    setBackgroundColor(ui::clearColor());
    m_panel = ui::make<ui::UIView>(ui::Rect(0, h, bounds().width(), h));
    m_panel->setBackgroundColor(ui::withAlpha(ui::blackColor(), 0.8));
    addSubview(m_panel);

    auto label = ui::make<ui::UILabel>(ui::Rect(0, 12, screenWidth, 16));
    label->setText("分享到");
    label->setTextColor(ui::whiteColor());
    label->setTextAlignment(platform::TextAlignment::Center);
    label->setFont(platform::Font::systemFont(16));
    m_panel->addSubview(label);

    const double gap = screenWidth > 320 ? kGapWide : kGapNarrow;
    // Centres four buttons and three gaps. On a screen 375 points wide the gap is 35 and the row
    // starts at (375 - 248 - 105) / 2 = 11; at 320 the gap is 20 and the start is 6.
    const double first = (screenWidth - 4 * kButtonSize - 3 * gap) / 2;
    for (int i = 0; i < 4; ++i) {
        const auto& entry = kButtons[i];
        auto button = ui::make<ui::UIButton>(ui::Rect(first + (kButtonSize + gap) * i, kButtonTop, kButtonSize, kButtonSize));
        button->setTag(entry.tag);
        button->setBackgroundImage(ui::UIImage::imageNamed(entry.image), ui::ControlStateNormal);
        button->titleLabel().setFont(platform::Font::systemFont(12));
        button->setTitleColor(ui::withAlpha(ui::whiteColor(), 0.5), ui::ControlStateNormal);
        button->setTitle(entry.title, ui::ControlStateNormal);
        const double titleHeight = 12;
        // Top and bottom insets are opposite numbers, 31 + 7 + 12 = 50 and -50, so the title keeps
        // its height and moves 50 points down, from the middle of the 62-point picture to below
        // it.
        button->setTitleEdgeInsets({kButtonSize / 2 + 7 + titleHeight, 0, -(7 + kButtonSize / 2 + titleHeight), 0});
        const int64_t tag = entry.tag;
        button->addTarget(this, [this, tag](ui::UIControl&) { clickButton(tag); }, ui::ControlEventTouchUpInside);
        m_panel->addSubview(button);
    }

    auto hairline = ui::make<ui::UIView>(ui::Rect(0, h - 45, screenWidth, 0.5));
    hairline->setBackgroundColor(ui::rgb(229, 229, 229, 0.4));
    m_panel->addSubview(hairline);
    auto cancel = ui::make<ui::UIButton>(ui::Rect(0, h - 45, bounds().width(), 45));
    cancel->setTitle("取消", ui::ControlStateNormal);
    cancel->setTitleColor(ui::whiteColor(), ui::ControlStateNormal);
    cancel->addTarget(this, [this](ui::UIControl&) { cancelButton(); }, ui::ControlEventTouchUpInside);
    m_panel->addSubview(cancel);
}

VMDirectShareView::ShareInfo VMDirectShareView::setShareInfo(const VMUserItem& owner)
{
    ShareInfo info;
    const std::string head = owner.smallHeadUrl();
    info.image = head.empty() ? nullptr : WebImage::cachedImage(head);
    // Reached both when the owner has no head URL and when the lookup returned no picture; the
    // bundled icon then stands in, so the share need not wait for a download.
    if (!info.image)
        info.image = ui::UIImage::imageNamed("live_icon120X120");
    info.desc = QNCommon::shareTextWithUserDraw(owner.name(), LiveRoomRandom::next());
    auto& services = LiveRoomPanelServices::shared();
    // This writes the service's own flag, so later readers see the change too. For the anchor's
    // own broadcast the link therefore gets stype=1 and no "hid".
    if (VMTempData::instance().isMine)
        services.setIsFangjian(false);
    const bool multiMic = services.isFangjian();
    auto me = VMWebClientManager::defaultWebClient().currentUserItem();
    // Two 64-bit ids of at most 20 characters each and 28 fixed or one-digit characters make 68 at
    // the longest, well within the buffer. With nobody logged in, uid is 0.
    char query[200];
    std::snprintf(query, sizeof query, "&uid=%lld&user_id=%lld&stype=%d&opt=0",
                  static_cast<long long>(me ? me->ID : 0), static_cast<long long>(owner.ID), multiMic ? 0 : 1);
    info.url = ServerURL::appHost() + "frontend/web/index.php?r=share/index" + query;
    if (multiMic) {
        auto room = me ? me->currentRoomItem() : nullptr;
        info.url += "&hid=" + std::to_string(room ? room->ID : 0);
    }
    info.title = "『" + owner.name() + "』的直播";
    return info;
}

void VMDirectShareView::clickButton(int64_t tag)
{
    auto owner = roomOwner();
    if (!owner)
        return;
    // Three cases follow. A named owner is shared at once; an unnamed one with an ID is fetched
    // first and shared from the answer; an unnamed one with ID 0 is shared just when isFangjian is
    // set, with the room's topic in the text. Otherwise the tap does nothing.
    if (!owner->name().empty()) {
        shareWith(tag, setShareInfo(*owner));
        return;
    }
    if (owner->ID != 0) {
        LiveRoomPanelServices::shared().GetUserInfo(
            owner->ID, m_scope.bind([this, tag](bool success, std::shared_ptr<VMUserItem> user, const std::string&) {
                if (!success || !user) {
                    if (auto parent = m_parentController.lock())
                        HUD::zovuToast(*parent, "分享失败");
                    return;
                }
                shareWith(tag, setShareInfo(*user));
            }));
        return;
    }
    if (LiveRoomPanelServices::shared().isFangjian()) {
        // Link, title and picture are taken from setShareInfo, but its text is built around the
        // owner's name, which is empty here, so the description is replaced below.
        ShareInfo info = setShareInfo(*owner);
        std::string topic;
        if (auto* screen = dynamic_cast<VMDirectSeedingCtrl*>(m_parentController.lock().get())) {
            const auto ipInfo = screen->roomIPInfo();
            if (ipInfo.contains("topic") && ipInfo["topic"].is_string())
                topic = ipInfo["topic"].get<std::string>();
        }
        info.desc = topic + " 房间开播了,快来看看吧";
        shareWith(tag, info);
    }
}

void VMDirectShareView::shareWith(int64_t tag, ShareInfo info)
{
    int32_t platform = 0;
    switch (tag) {
    case kWechatTag:
        platform = 1;
        break;
    case kWeiboTag:
        // The link is written into the text because share leaves the url field unset for platform
        // 0. The info parameter is a copy, so the caller's text stays unchanged.
        info.desc = info.desc + "  " + info.url;
        platform = 0;
        break;
    case kMomentsTag:
        platform = 2;
        break;
    case kQQTag:
        platform = 4;
        break;
    default:
        return;
    }
    share(platform, info);
}

void VMDirectShareView::share(int32_t platform, const ShareInfo& info)
{
    platform::OutsideSdk::Share content;
    content.platform = platform;
    // Platform 0 goes out as a picture share without a url; the other numbers go out as a web page
    // carrying the link.
    content.kind = platform == 0 ? platform::OutsideSdk::Share::Kind::Image : platform::OutsideSdk::Share::Kind::WebPage;
    content.title = info.title;
    content.description = info.desc;
    if (platform != 0)
        content.url = info.url;
    if (info.image) {
        content.thumbnailWidth = info.image->size().width;
        content.thumbnailHeight = info.image->size().height;
    }
    // The callback captures nothing from the sheet, so the result alert can still appear after the
    // sheet has closed.
    platform::OutsideSdk::shared().share(content, [](int32_t code) {
        std::string message = "分享成功";
        if (code != 0) {
            char text[64];
            std::snprintf(text, sizeof text, "失败原因Code: %d\n", code);
            message = text;
        }
        const std::string ok = platform::Bundle::main().localizedString("确定", "");
        auto alert = std::make_shared<ui::UIAlertView>("分享", message, nullptr, ok.empty() ? "确定" : ok,
                                                       std::vector<std::string>{});
        alert->show();
    });
}

void VMDirectShareView::cancelButton()
{
    const double screenBottom = ui::mainScreenBounds().height();
    // The whole sheet moves down, not just the panel, until its top meets the screen's bottom
    // edge, and is removed when the slide ends. The removal is bound to m_scope because the sheet
    // may be gone by then.
    ui::UIView::animate(
        kSlideSeconds, [this, screenBottom] { setFrame(ui::Rect(frame().x(), screenBottom, frame().width(), frame().height())); },
        m_scope.bind([this](bool) { removeFromSuperview(); }));
}
