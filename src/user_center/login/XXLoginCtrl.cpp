/*
 * Shows the login chooser and sends each tap to the login behind it. buildLayout computes every
 * frame from the screen size and can run again at any time, since it empties the view first. The
 * rows from loginRows are kept in m_thirdLoginData, and a button's tag is its index there, so
 * buttons and rows must be replaced together. A timer that runs from appearing to disappearing
 * moves the background picture. Outside logins report back through homeOrToast.
 */
#include "user_center/login/XXLoginCtrl.h"

#include "app_kit/BSNavigationController.h"
#include "app_kit/UIViewControllerHUD.h"
#include "foundation/VMNSNULLCategory.h"
#include "foundation/WQSize.h"
#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"
#include "platform/OutsideSdk.h"
#include "platform/UserDefaults.h"
#include "platform/Utf16.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIFontExtention.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "user_center/VMCommonWebViewCtrl.h"
#include "user_center/login/LoginLook.h"
#include "user_center/login/VMTheThirdLogin.h"
#include "user_center/login/XXMoraLoginCtrl.h"
#include "user_center/login/XXPhoneLoginCtrl.h"
#include "web_api/ServerURL.h"

namespace {

// In points. The logo is measured from the top edge and the prompt from the bottom one; rows,
// phone button and terms then follow downwards from the prompt. On a screen 812 high the prompt
// starts at 812 - 182 - 14 = 616 and the rows at 630 + 32 = 662. Below the prompt the gaps and
// texts use 113 of the 182 points, so row pictures higher than 69 push the terms off the screen.
constexpr double kLogoTop = 90;
constexpr double kNameGap = 11;
constexpr double kNameHeight = 18;
constexpr double kPromptBottom = 182;
constexpr double kPromptHeight = 14;
constexpr double kRowsGap = 32;
constexpr double kPhoneGap = 20;
constexpr double kPhoneHeight = 16;
constexpr double kTermsGap = 35;
constexpr double kTermsHeight = 10;
constexpr const char* kPhoneTitle = "手机号登录/注册";

// One check shared by all choosers; while none is installed the function is empty and must not be
// called.
std::function<bool()>& reachabilityCheck()
{
    static std::function<bool()> check;
    return check;
}

// The third text is matched by comparison in doThirdLoginClick, so a new or renamed entry needs
// its branch there. The second is the button's picture; the layout does not show the first.
const XXLoginCtrl::LoginRow kWechat{"微信登录", "wechat_login", "doLoginByWechat"};
const XXLoginCtrl::LoginRow kQQ{"QQ登录", "qq", "doLoginByQQ"};
const XXLoginCtrl::LoginRow kWeibo{"微博登录", "weibo_login", "doLoginByWeibo"};
const XXLoginCtrl::LoginRow kMaker{"Velmora登录", "velmora", "doLoginByVelmora"};

// A missing or non-text entry gives an empty name; the name label is then blank and the agreement
// reads 《注册协议》.
std::string displayName()
{
    const auto& info = platform::Bundle::main().infoDictionary();
    auto it = info.find("CFBundleDisplayName");
    return it != info.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A missing picture takes no room, so the layout still works without it.
ui::Size imageSize(const ui::UIImagePtr& image) { return image ? image->size() : ui::Size{0, 0}; }

} // namespace

// A chooser destroyed while still showing has not passed viewWillDisappear, so its timer may still
// run. The timer and the observer were both registered under this pointer and must not outlast it.
XXLoginCtrl::~XXLoginCtrl()
{
    if (m_timer)
        platform::MainLoop::main().cancel(*m_timer);
    platform::MainLoop::main().cancelPrevious(this);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void XXLoginCtrl::setReachabilityCheck(std::function<bool()> check) { reachabilityCheck() = std::move(check); }

// With the flag off all three vendors show, installed or not. With it on, Weibo stays and the
// others need their application. Each is inserted at the front, QQ before WeChat, so the order
// stays the same: Weibo, then QQ Weibo, then WeChat QQ Weibo. The maker row comes last in either
// case.
std::vector<XXLoginCtrl::LoginRow> XXLoginCtrl::loginRows()
{
    auto& sdk = platform::OutsideSdk::shared();
    std::vector<LoginRow> rows;
    if (!platform::UserDefaults::standard().boolForKey("IS_SHENHE")) {
        rows = {kWechat, kQQ, kWeibo};
    } else {
        rows = {kWeibo};
        if (sdk.iphoneQQInstalled())
            rows.insert(rows.begin(), kQQ);
        if (sdk.isWXAppInstalled())
            rows.insert(rows.begin(), kWechat);
    }
    if (VMNSNULLCategory::boolValue(nlohmann::json(sdk.remoteString("IS_MORA_WITH_MORA", ""))))
        rows.push_back(kMaker);
    return rows;
}

void XXLoginCtrl::viewDidLoad()
{
    BSViewController::viewDidLoad();
    buildLayout();
    // loginRows depends on this setting, so a change of it has to replace the buttons too.
    platform::NotificationCenter::defaultCenter().addObserver(
        "IS_SHENHE", this, m_scope.bind([this](const platform::Notification&) { rebuildLayout(); }));
}

void XXLoginCtrl::buildLayout()
{
    auto& root = view();
    removeAllView(root);
    // Dropped along with the emptied view, so that scrollStep cannot go on moving a picture that
    // is no longer shown.
    m_bgImageView.reset();
    m_thirdLoginData = loginRows();
    const auto screen = ui::mainScreenBounds();
    const double W = screen.width();
    const double H = screen.height();

    auto bgImage = ui::UIImage::imageNamed("login_bg_r@2x.jpg");
    const ui::Size bgSize = imageSize(bgImage);
    // Scales the picture to the screen's height and keeps its proportions; what exceeds W is the
    // way the pan travels. A 1500 x 1000 picture on a screen 800 high becomes 1200 wide. A missing
    // picture has height 0 and takes the screen width, which avoids the division and leaves
    // nothing to pan.
    const double bgWidth = bgSize.height > 0 ? H * bgSize.width / bgSize.height : W;
    m_bgImageView = ui::make<ui::UIImageView>(ui::Rect(0, 0, bgWidth, H));
    m_bgImageView->setImage(bgImage);
    root.addSubview(m_bgImageView);

    auto cover = ui::make<ui::UIImageView>(ui::Rect(0, 0, W, H));
    cover->setImage(ui::UIImage::imageNamed("login_cover_bg"));
    cover->setContentMode(ui::ContentMode::ScaleAspectFill);
    root.addSubview(cover);

    auto logoImage = ui::UIImage::imageNamed("vizi");
    const ui::Size logoSize = imageSize(logoImage);
    auto logo = ui::make<ui::UIImageView>(ui::Rect((W - logoSize.width) / 2, kLogoTop, logoSize.width, logoSize.height));
    logo->setImage(logoImage);
    root.addSubview(logo);

    auto name = ui::make<ui::UILabel>(ui::Rect(0, logo->frame().maxY() + kNameGap, W, kNameHeight));
    name->setText(displayName());
    name->setFont(platform::Font::boldSystemFont(18));
    name->setTextColor(ui::Color{1, 1, 1, 0.5});
    name->setTextAlignment(platform::TextAlignment::Center);
    root.addSubview(name);

    auto prompt = ui::make<ui::UILabel>(ui::Rect(0, H - kPromptBottom - kPromptHeight, W, kPromptHeight));
    prompt->setText("选择登录方式");
    prompt->setFont(Extention::pingfangRFontWithSize(14));
    prompt->setTextColor(ui::whiteColor());
    prompt->setTextAlignment(platform::TextAlignment::Center);
    root.addSubview(prompt);

    const double n = static_cast<double>(m_thirdLoginData.size());
    // Equal gaps around and between n buttons of the assumed width: at W = 375 three rows give
    // (375 - 150) / 4 = 56.25, four give 35. The loop advances by the real picture width, so
    // pictures of another width leave the row off centre.
    const double gap = (W - kRowSpacingWidth * n) / (n + 1);
    double x = 0;
    // Starts at the rows' top so that the phone button has a place even without rows; afterwards
    // it holds the last button's bottom, not the tallest one's.
    double rowsBottom = prompt->frame().maxY() + kRowsGap;
    for (size_t i = 0; i < m_thirdLoginData.size(); ++i) {
        auto image = ui::UIImage::imageNamed(m_thirdLoginData[i].IMAGE);
        const ui::Size size = imageSize(image);
        x += gap;
        auto button = ui::make<ui::UIButton>(ui::Rect(x, prompt->frame().maxY() + kRowsGap, size.width, size.height));
        x += size.width;
        button->setImage(image, ui::ControlStateNormal);
        // doThirdLoginClick subtracts the same base to find the row: the third button has 10012
        // and gives index 2.
        button->setTag(kRowTagBase + static_cast<int>(i));
        button->addTarget(this, m_scope.bind([this](ui::UIControl& sender) { doThirdLoginClick(sender); }),
                          ui::ControlEventTouchUpInside);
        root.addSubview(button);
        rowsBottom = button->frame().maxY();
    }

    const auto font14 = Extention::pingfangRFontWithSize(14);
    auto phone = ui::make<ui::UIButton>(ui::Rect(0, rowsBottom + kPhoneGap, W, kPhoneHeight));
    phone->setTitle(kPhoneTitle, ui::ControlStateNormal);
    phone->setTitleColor(ui::whiteColor(), ui::ControlStateNormal);
    phone->titleLabel().setFont(font14);
    phone->setBackgroundColor(ui::clearColor());
    phone->addTarget(this, m_scope.bind([this](ui::UIControl&) { doPhoneLogin(); }), ui::ControlEventTouchUpInside);
    root.addSubview(phone);

    // Measured with the button's own font, so the line is as wide as the text; both are centred on
    // the screen.
    const double underlineWidth = WQSize::sizeWithFontByWidth(kPhoneTitle, font14, W).width;
    auto underline = ui::make<ui::UIView>(ui::Rect((W - underlineWidth) / 2, phone->frame().maxY(), underlineWidth, 0.5));
    underline->setBackgroundColor(ui::whiteColor());
    root.addSubview(underline);

    const std::string app = displayName();
    const std::string agreement = "《" + app + "注册协议》";
    const std::string terms = "使用即为同意" + agreement;
    ui::NSAttributedString text(terms, Extention::pingfangRFontWithSize(10), ui::whiteColor());
    // Attributed ranges count UTF-16 units, not bytes: the lead-in is 6 units but 18 UTF-8 bytes.
    // With the app name "ABC" the agreement has 9 units and the coloured range is {6, 9}. The
    // lead-in must match the start of terms exactly.
    const size_t start = platform::utf16::toUtf16("使用即为同意").size();
    text.addColor(ui::rgb(206, 148, 228), ui::NSRange{start, platform::utf16::toUtf16(agreement).size()});
    auto termsButton = ui::make<ui::UIButton>(ui::Rect(0, phone->frame().maxY() + kTermsGap, W, kTermsHeight));
    auto termsLabel = ui::make<ui::UILabel>(ui::Rect(0, 0, W, kTermsHeight));
    termsLabel->setAttributedText(text);
    termsLabel->setTextAlignment(platform::TextAlignment::Center);
    // The label covers the whole button, so it must let touches through to it.
    termsLabel->setUserInteractionEnabled(false);
    termsButton->addSubview(termsLabel);
    termsButton->addTarget(this, m_scope.bind([this](ui::UIControl&) { doZovuProvisions(); }),
                           ui::ControlEventTouchUpInside);
    root.addSubview(termsButton);
}

// Switches animations off so the new views do not animate into place, then restores the earlier
// setting instead of forcing it on.
void XXLoginCtrl::rebuildLayout()
{
    const bool was = ui::UIView::areAnimationsEnabled();
    ui::UIView::setAnimationsEnabled(false);
    buildLayout();
    ui::UIView::setAnimationsEnabled(was);
}

void XXLoginCtrl::viewWillAppear(bool animated)
{
    BSViewController::viewWillAppear(animated);
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(true, animated);
    // Appearing twice without disappearing must not start a second timer, which would double the
    // pan's speed. One timer gives 0.5 points every 80 ms, or 6.25 points a second.
    if (!m_timer) {
        m_timer = platform::MainLoop::main().addTimer(kPanInterval, m_scope.bind([this] { doScroll(); }), true, this);
    }
}

// Gives the bar back to the screen that follows. Resetting the handle lets the next appearance
// start a timer again; the picture's position and m_isLeft are kept, so the pan resumes where it
// stood.
void XXLoginCtrl::viewWillDisappear(bool animated)
{
    BSViewController::viewWillDisappear(animated);
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(false, animated);
    if (m_timer) {
        platform::MainLoop::main().cancel(*m_timer);
        m_timer.reset();
    }
}

// The move is posted to the main loop, not made inside the timer's call. It is bound to the scope
// because the chooser may be gone before the posted step runs.
void XXLoginCtrl::doScroll()
{
    platform::MainLoop::main().post(m_scope.bind([this] { scrollStep(); }));
}

// Moves the picture between x = 0, its left edge showing, and W - width, its right edge showing.
// At W = 375 and width 1200 the limit is -825: from -824.5 the next step would reach it, so the
// direction turns there instead. A turning tick moves nothing. A picture no wider than the screen
// just keeps turning at 0.
void XXLoginCtrl::scrollStep()
{
    if (!m_bgImageView)
        return;
    const double W = ui::mainScreenBounds().width();
    auto frame = m_bgImageView->frame();
    const double x = frame.x();
    if (m_isLeft) {
        if (x - kPanStep <= W - frame.width()) {
            m_isLeft = false;
            return;
        }
        frame.origin.x = x - kPanStep;
    } else {
        if (x >= 0) {
            m_isLeft = true;
            return;
        }
        frame.origin.x = x + kPanStep;
    }
    m_bgImageView->setFrame(frame);
}

void XXLoginCtrl::doThirdLoginClick(ui::UIView& sender)
{
    // A tag outside the current rows is ignored: a view with tag 0 gives -10010.
    const int64_t index = sender.tag() - kRowTagBase;
    if (index < 0 || static_cast<size_t>(index) >= m_thirdLoginData.size())
        return;
    const std::string& sel = m_thirdLoginData[static_cast<size_t>(index)].SELNAME;
    if (sel == "doLoginByWechat")
        doLoginByWechat();
    else if (sel == "doLoginByQQ")
        doLoginByQQ();
    else if (sel == "doLoginByWeibo")
        doLoginByWeibo();
    else if (sel == "doLoginByVelmora")
        doLoginByVelmora();
}

// An abandoned login ends silently because a log-out or another login has taken over. Every result
// other than that and 1, such as 0 for a WeChat refusal or 106 for a QQ cancel, shows its message.
VMTheThirdLogin::Callback XXLoginCtrl::homeOrToast()
{
    return m_scope.bind([this](int32_t result, const std::string& message) {
        if (result == VMTheThirdLogin::kAbandoned)
            return;
        if (result == 1)
            gotoHomeCtroller();
        else
            HUD::zovuToast(*this, message);
    });
}

void XXLoginCtrl::doLoginByWechat() { VMTheThirdLogin::defaultClient().wechatLogin(homeOrToast()); }

void XXLoginCtrl::doLoginByQQ()
{
    // The emptiness test must come first, as calling an empty std::function throws. Without a
    // check the login goes ahead.
    if (auto& check = reachabilityCheck(); check && !check()) {
        HUD::zovuToast(*this, "请检查网络后重试~!");
        return;
    }
    HUD::zovuLoadingWithMessage(*this, "");
    // The indicator lies on the chooser's view: it goes with the chooser,
    // and else with the login's outcome, whichever it is.
    VMTheThirdLogin::defaultClient().qqLogin(
        m_scope.bind([this, outcome = homeOrToast()](int32_t result, const std::string& message) {
            // Comes before the outcome, which may leave this screen or show a toast. For an
            // abandoned login this is all the user sees, since the outcome then does nothing.
            HUD::hideLoading(*this);
            outcome(result, message);
        }));
}

void XXLoginCtrl::doLoginByWeibo() { VMTheThirdLogin::defaultClient().velmweiboLogin(homeOrToast()); }

void XXLoginCtrl::doLoginByVelmora()
{
    auto mora = ui::make<XXMoraLoginCtrl>();
    auto nav = ui::make<BSNavigationController>(mora);
    // Weak because the callable is handed to this very screen: a strong pointer stored there would
    // make the screen keep itself alive.
    std::weak_ptr<ui::UIViewController> weakMora = mora;
    // No message means no login and changes nothing. With one, the screen is dismissed without
    // animation before the move home, so that it does not stay presented over it.
    mora->setIsLogin(m_scope.bind([this, weakMora](const std::optional<std::string>& message) {
        if (!message)
            return;
        HUD::zovuToast(*this, *message);
        if (auto screen = weakMora.lock())
            screen->dismissViewController(false);
        gotoHomeCtroller();
    }));
    presentViewController(nav, true);
}

void XXLoginCtrl::doPhoneLogin()
{
    // The phone login is pushed, so without a navigation controller the tap does nothing.
    if (auto* nav = navigationController())
        nav->pushViewController(ui::make<XXPhoneLoginCtrl>(), true);
}

void XXLoginCtrl::doZovuProvisions()
{
    // The page name is appended directly, so webPageHost must end with a slash.
    VMCommonWebViewCtrl::open(*this, "服务条款", ServerURL::webPageHost() + "service_provision.html");
}
