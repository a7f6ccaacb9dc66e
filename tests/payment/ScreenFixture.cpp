/*
 * Puts a screen on a real navigation stack in a key window and lets a test read back what the user
 * would see. SetUp builds the window on top of the base fixture and clears process-wide state;
 * TearDown undoes this before the base fixture goes. In between, push shows a screen, and the text
 * helpers walk its view tree. Requests to open a web page or a result popup are recorded in
 * m_webPages and m_popups.
 */
#include "ScreenFixture.h"

#include "app_kit/WebPageOpener.h"
#include "payment/PaymentOpeners.h"
#include "payment/VMDirectRechargeCtrl.h"

#include "foundation/VMWebClientManager.h"
#include "platform/Bundle.h"
#include "platform/OutsideSdk.h"
#include "platform/UserDefaults.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UITextField.h"
#include "support/ScreenReading.h"

#include <filesystem>

namespace payment_test {

void ScreenTest::SetUp()
{
    PaymentTest::SetUp();
    ui::setMainScreenBounds(ui::Rect(0, 0, 375, 667));
    ui::UIApplication::sharedApplication().reset();
    ui::UIApplication::sharedApplication().becomeActive();
    // The app's own pictures, so the snapshots show what a user sees.
    static platform::Bundle bundle{std::filesystem::path(VELMORA_RESOURCES_DIR)};
    // The bundle is handed over by address, so it is a static that outlives each single test;
    // TearDown takes the pointer back.
    ui::UIImage::setBundle(&bundle);
    m_delegate.window = ui::make<ui::UIWindow>();
    m_root = ui::make<BSViewController>();
    m_nav = ui::make<BSNavigationController>(m_root);
    m_delegate.window->setRootViewController(m_nav);
    m_delegate.window->makeKeyAndVisible();
    ui::UIApplication::sharedApplication().setDelegate(&m_delegate);
    ui::ToastCenter::defaultCenter().reset();
    ui::ProgressHUD::shared().dismiss();
    platform::OutsideSdk::shared().reset();
    auto& defaults = platform::UserDefaults::standard();
    defaults.set("IS_SHENHE", false);
    defaults.set("LIMITCITY", "");
    defaults.set("MOBILE_PHONE", "");
    defaults.set("FIND_PWD_CODE_TIME_RECHARGE", "");
    VMWebClientManager::defaultWebClient().setLocationInfo("");
    VMDirectRechargeCtrl::resetAlipayPendingForTesting();
    // Both openers capture this fixture, so TearDown has to clear them before the fixture is
    // destroyed.
    WebPageOpener::setOpener([this](ui::UIViewController&, const std::string& title, const std::string& url) {
        m_webPages.push_back({title, url});
    });
    XXClearResultOpener::setOpener([this](ui::UIViewController&, bool bSuc, const std::string& image) {
        m_popups.push_back({bSuc, image});
    });
}

void ScreenTest::TearDown()
{
    WebPageOpener::setOpener(nullptr);
    XXClearResultOpener::setOpener(nullptr);
    // The loop walks a copy, because dismissing an alert may change the list of visible ones.
    for (auto& alert : std::vector(ui::UIAlertView::visibleAlerts()))
        alert->dismissWithClickedButtonIndex(0, false);
    // The fixture lets go of its screens before the clock moves, so work due within the next ten
    // seconds runs without them being held here. After this, nav() and window() would dereference
    // null.
    m_nav.reset();
    m_root.reset();
    m_delegate.window.reset();
    advance(std::chrono::seconds(10));
    ui::ToastCenter::defaultCenter().reset();
    ui::ProgressHUD::shared().dismiss();
    ui::UIApplication::sharedApplication().reset();
    ui::UIImage::setBundle(nullptr);
    platform::OutsideSdk::shared().reset();
    VMDirectRechargeCtrl::resetAlipayPendingForTesting();
    PaymentTest::TearDown();
}

std::string ScreenTest::moneyText(ui::UIViewController& screen)
{
    // The balance is the text right after its caption: {"K点余额", "7"} gives "7". Testing i + 1 <
    // size() keeps an empty list, or a caption that comes last, from reading past the end; both
    // give "".
    auto all = texts(screen.view());
    for (size_t i = 0; i + 1 < all.size(); ++i)
        if (all[i] == "K点余额")
            return all[i + 1];
    return "";
}

void ScreenTest::push(const std::shared_ptr<ui::UIViewController>& screen)
{
    m_nav->pushViewController(screen, false);
    drain();
}

std::vector<std::string> ScreenTest::toasts() { return test_support::settledToasts(); }

ui::UIView* ScreenTest::findText(ui::UIView& root, const std::string& text)
{
    // Depth first, the view itself before its subviews, so a button with a matching title is
    // returned rather than anything inside it. The pointer does not own the view.
    if (auto* label = dynamic_cast<ui::UILabel*>(&root); label && label->text() == text)
        return &root;
    if (auto* button = dynamic_cast<ui::UIButton*>(&root); button && button->currentTitle() == text)
        return &root;
    for (auto& sub : root.subviews())
        if (auto* found = findText(*sub, text))
            return found;
    return nullptr;
}

std::vector<std::string> ScreenTest::texts(ui::UIView& root) { return test_support::shownTexts(root, true); }

std::string ScreenTest::snapshot(const std::string& name)
{
    return test_support::snapshotPng(window(), VELMORA_TEST_BINARY_DIR, "payment-snapshots", name);
}

} // namespace payment_test
