/*
 * Lays a white strip with a label and a switch into the view by fixed frames, once, when the view
 * loads. Both are children of the strip, so their coordinates count from its left edge, which lies
 * 5 outside the screen. The status bar style goes to the navigation controller at load and to the
 * application each time the screen is about to appear.
 */
#include "user_center/settings/XXManageSettingCtrl.h"

#include "app_kit/BSNavigationController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationBar.h"

namespace {

constexpr int kManageLightContent = 1;
constexpr double kTop = 15;
constexpr double kOverhang = 5;
constexpr double kHeight = 45;
constexpr double kInset = 20;
constexpr double kLabelWidth = 100;
constexpr double kSwitchWidth = 40;

} // namespace

void XXManageSettingCtrl::viewDidLoad()
{
    BSViewController::viewDidLoad();
    setTitle("功能管理");
    // Any other kind of navigation controller, or none, is passed over.
    if (auto* nav = dynamic_cast<BSNavigationController*>(navigationController()))
        nav->statusBarStyle = kManageLightContent;
    auto& look = ui::UINavigationBar::appearance();
    look.titleColor = ui::whiteColor();
    look.titleFont = platform::Font::systemFont(18);

    // Wider than the screen on both sides: only the top and bottom borders show.
    const double W = view().bounds().width() + 2 * kOverhang;
    m_bkView = ui::make<ui::UIView>(ui::Rect(-kOverhang, kTop, W, kHeight));
    m_bkView->setBackgroundColor(ui::whiteColor());
    m_bkView->setBorderWidth(1);
    m_bkView->setBorderColor(ui::rgb(199, 199, 199));
    view().addSubview(m_bkView);

    m_lable = ui::make<ui::UILabel>(ui::Rect(kInset, 0, kLabelWidth, kHeight));
    m_lable->setBackgroundColor(ui::clearColor());
    m_lable->setText("直播分享");
    m_lable->setFont(platform::Font::systemFont(13));
    m_lable->setTextColor(ui::rgb(44, 47, 49));
    m_bkView->addSubview(m_lable);

    m_switch = ui::make<ui::UISwitch>();
    const ui::Rect natural = m_switch->frame();
    // A switch without a height of its own gets 31, which puts it at y = (45 - 31) / 2 = 7.
    const double height = natural.height() > 0 ? natural.height() : 31;
    const double width = std::max(kSwitchWidth, natural.width());
    // With a view 375 wide, W is 385: the switch ends at 365 in the strip, 360 on the screen, so
    // 15 from the edge like the label on the left.
    m_switch->setFrame(ui::Rect(W - kInset - width, (kHeight - height) / 2, width, height));
    m_switch->setOn(true);
    m_switch->addTarget(m_switch.get(), action([this](ui::UIControl& control) {
        switchAction(static_cast<ui::UISwitch&>(control));
    }), ui::ControlEventValueChanged);
    m_bkView->addSubview(m_switch);
}

void XXManageSettingCtrl::viewWillAppear(bool animated)
{
    BSViewController::viewWillAppear(animated);
    ui::UIApplication::sharedApplication().setStatusBarStyle(kManageLightContent);
}

// Nothing keeps or sends the choice.
void XXManageSettingCtrl::switchAction(ui::UISwitch&) {}
