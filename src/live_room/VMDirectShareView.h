// The room's share sheet: four platform buttons (WeChat, Weibo, Moments, QQ)
// that share the current room's page, with its owner's name, a share text and
// his avatar as thumbnail, through the outside share service, and report the
// outcome in an alert. The overlay adds it to the room screen's view; it
// stays open until "取消". Main thread only.
#pragma once

#include "platform/CallbackScope.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIView.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ui {
class UIButton;
class UIViewController;
}
class VMUserItem;

class VMDirectShareView : public ui::UIView {
public:
    static constexpr int64_t kWechatTag = 12306;
    static constexpr int64_t kWeiboTag = 12307;
    static constexpr int64_t kMomentsTag = 12308;
    static constexpr int64_t kQQTag = 12309;
    static constexpr double kButtonSize = 62;
    static constexpr double kButtonTop = 49;
    static constexpr double kGapWide = 35;   // screens wider than 320 points
    static constexpr double kGapNarrow = 20; // 320 points
    static constexpr double kSlideSeconds = 0.5;

    struct ShareInfo {
        std::string desc;
        std::string url;
        std::string title;
        ui::UIImagePtr image;
        bool empty() const { return url.empty() && title.empty(); }
    };

    explicit VMDirectShareView(ui::Rect frame);
    std::string className() const override { return "VMDirectShareView"; }

    void setParentController(std::weak_ptr<ui::UIViewController> c) { m_parentController = std::move(c); }
    // Shares to the platform of the button's tag.
    void clickButton(int64_t tag);
    // Also what the pre-live panel shares.
    static ShareInfo setShareInfo(const VMUserItem& owner);
    static void share(int32_t platform, const ShareInfo& info);
    void cancelButton();

    const std::shared_ptr<ui::UIView>& panel() const { return m_panel; }

private:
    void bulidLayout();
    void shareWith(int64_t tag, ShareInfo info);

    std::weak_ptr<ui::UIViewController> m_parentController;
    std::shared_ptr<ui::UIView> m_panel;
    // Last: the owner it asked for answers only while the sheet lives.
    platform::CallbackScope m_scope;
};
