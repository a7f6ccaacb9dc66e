/*
 * Sets the navigation look, then builds a clear box with the logo and, under it, the version read
 * from the bundle's info dictionary. The views are made once in viewDidLoad; viewWillAppear only
 * sets the application's status bar style at each showing.
 */
#include "user_center/settings/XXAboutCtrl.h"

#include "app_kit/BSNavigationController.h"
#include "platform/Bundle.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationBar.h"

namespace {

// Light content: what the app's dark bars need.
constexpr int kLightContent = 1;

// The cast gives null when there is no navigation controller or it is of another class, and the
// status bar style is then skipped. The title look goes on the shared appearance object, so it
// isn't limited to this screen.
void lightBars(ui::UIViewController& screen)
{
    if (auto* nav = dynamic_cast<BSNavigationController*>(screen.navigationController()))
        nav->statusBarStyle = kLightContent;
    auto& look = ui::UINavigationBar::appearance();
    look.titleColor = ui::whiteColor();
    look.titleFont = platform::Font::systemFont(18);
}

} // namespace

std::string XXAboutCtrl::versionText(const std::string& shortVersion)
{
    // The bracketed build stays as shipped whatever the version.
    return "版本号:V" + shortVersion + " (9.23)";
}

void XXAboutCtrl::viewDidLoad()
{
    BSViewController::viewDidLoad();
    setTitle("关于我们");
    lightBars(*this);
    const double W = view().bounds().width();
    m_bkView = ui::make<ui::UIView>(ui::Rect(0, kTop, W, kHeight));
    m_bkView->setBackgroundColor(ui::clearColor());
    m_bkView->setAutoresizingMask(ui::FlexibleWidth);
    view().addSubview(m_bkView);

    auto logo = ui::UIImage::imageNamed("live_icon120X120");
    const ui::Size size = logo ? logo->size() : ui::Size{0, 0};
    m_logoImageView = ui::make<ui::UIImageView>(logo);
    // Centred by its own size: a logo 120 wide on a 375-wide view starts at 127.5. Without a
    // picture the size is 0 and the version line moves up to the box's top.
    m_logoImageView->setFrame(ui::Rect((W - size.width) / 2, 0, size.width, size.height));
    m_bkView->addSubview(m_logoImageView);

    const auto& info = platform::Bundle::main().infoDictionary();
    // A missing or non-string entry gives an empty version, and the line then reads "版本号:V
    // (9.23)".
    const auto version = info.find("CFBundleShortVersionString");
    // Under the logo, which is taller than the box: one line's height of its own.
    m_versionLable = ui::make<ui::UILabel>(ui::Rect(0, size.height, W, 20));
    m_versionLable->setBackgroundColor(ui::clearColor());
    m_versionLable->setText(
        versionText(version != info.end() && version->is_string() ? version->get<std::string>() : std::string()));
    m_versionLable->setFont(platform::Font::systemFont(12));
    m_versionLable->setTextColor(ui::rgb(171, 174, 179));
    m_versionLable->setTextAlignment(platform::TextAlignment::Center);
    m_bkView->addSubview(m_versionLable);
}

void XXAboutCtrl::viewWillAppear(bool animated)
{
    BSViewController::viewWillAppear(animated);
    ui::UIApplication::sharedApplication().setStatusBarStyle(kLightContent);
}
