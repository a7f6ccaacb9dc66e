// Ready-made choice sheets over the whole application, laid on the
// application delegate's window above every screen: another recharge method,
// the avatar's photo source, and the confirmations to unfollow a user or to
// remove a collected room. A sheet sends the caller's actions and leaves its
// own removal to the caller, who finds its root as the superview of the
// tapped button's superview (or the tapped recogniser's view on the mask).
// A sheet opened for a screen (the owner) belongs to it: it goes when that
// screen disappears or the user logs out, and a tap on it once the screen
// has gone closes it rather than calling nothing and leaving the mask over
// the whole app. Main thread only; no instances.
#pragma once

#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIViewController.h"

#include <functional>
#include <memory>
#include <string>

class XXAlertCenter {
public:
    using ButtonAction = std::function<void(ui::UIButton&)>;
    using TapAction = std::function<void(ui::UIGestureRecognizer&)>;

    // The payment methods as the buttons' tags give them.
    static constexpr int kPayApple = 0;
    static constexpr int kPayWeChat = 1;
    static constexpr int kPayAlipay = 2;

    XXAlertCenter() = delete;

    // The two methods other than current, in a 90-point panel sliding up over
    // a mask whose tap sends touchSel.
    static void zovuRechargeAlertWithTarget(ButtonAction sel, TapAction touchSel, int current,
                                            ui::UIViewController* owner = nullptr);
    // "取消关注" (sel1) over "取消" (sel2); the mask takes no tap.
    static void zovuFocusAlertWithTarget(ButtonAction sel1, ButtonAction sel2, ui::UIViewController* owner = nullptr);
    // "取消收藏" (sel1) over "取消" (sel2).
    static void zovuFollowHomeAlertWithTarget(ButtonAction sel1, ButtonAction sel2,
                                              ui::UIViewController* owner = nullptr);
    // The logged-in user's big avatar with "拍照" (sel1), "从相册选择" (sel2)
    // and a close button (touchSel) in a 250-point panel.
    static void zovuPhotoViewWithTarget(ButtonAction sel1, ButtonAction sel2, ButtonAction touchSel,
                                        ui::UIViewController* owner = nullptr);
    // A centred card of two items, "拍照" (sel1) and "相册" (sel2), popping in
    // over a mask whose tap sends touchSel.
    static void zovuPhotoAlertWithTarget(TapAction sel1, TapAction sel2, TapAction touchSel,
                                         ui::UIViewController* owner = nullptr);
    // Takes away at once the sheets that belong to the screen (it is leaving).
    static void dismissSheetsOf(const ui::UIViewController& owner);
    // Takes away at once every sheet opened for a screen (the session ended).
    static void dismissScreensSheets();
    // Fills a card item: the image centred 39 points below its top, the title
    // 22 points above its bottom; a tap on the item sends sel.
    static void addImage(const std::string& image, const std::string& title, TapAction sel, ui::UIView& view);
};
