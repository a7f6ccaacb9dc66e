/*
 * Shows a form for an id and a password and carries its login through. viewDidLoad sets up the bar
 * and calls makeView, which creates the fields, so nothing may read them before the view has
 * loaded. loginAction turns down a missing id or password with a toast and otherwise sends both
 * through m_api. The answer either shows its message or dismisses the navigation and then calls a
 * copy of m_isLogin.
 */
#include "user_center/login/XXMoraLoginCtrl.h"

#include "app_kit/BSNavigationController.h"
#include "app_kit/UIViewControllerHUD.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UINavigationController.h"
#include "user_center/login/LoginLook.h"

#include <cstdlib>

namespace {

constexpr double kLogoWidth = 200;
constexpr double kLogoHeight = 55;
// The logo ends at 15 + 55 = 70, past the table's top at 55 but short of its first row at 55 +
// 19.5 = 74.5. The overlap does not show because the table's background is clear.
constexpr double kMoraLogoTop = 15;
constexpr double kTableTop = 55;
// 19.5 above the rows, 2 * 44 for the rows and 19.5 beneath them make 127. Another row or row
// height has to change this too, since the login button is placed from the table's bottom edge.
constexpr double kTableHeight = 127;
constexpr double kSectionTop = 19.5;  // the grouped table's band above its rows
constexpr double kRowHeight = 44;
constexpr double kMoraButtonGap = 37;
constexpr double kMoraButtonSide = 20;
constexpr double kButtonHeight = 40;
constexpr int kButtonCap = 3;  // the login button's background caps

} // namespace

// viewDidLoad registers this object as an observer by its address, which must not stay behind in
// the centre once the object is gone.
XXMoraLoginCtrl::~XXMoraLoginCtrl() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

// Text after the number is dropped: "12ab" gives 12, while "ab12" gives 0, which loginAction takes
// for a missing id.
int64_t XXMoraLoginCtrl::accountId(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

void XXMoraLoginCtrl::viewDidLoad()
{
    BSViewController::viewDidLoad();
    setTitle("登录");
    view().setBackgroundColor(ui::rgb(242, 242, 242));
    if (auto* nav = dynamic_cast<BSNavigationController*>(navigationController()))
        nav->setBackImage(ui::UIImage::imageNamed("back_white"));
    auto back = ui::make<ui::UIButton>(ui::Rect(0, 0, 44, 44));
    back->setImage(ui::UIImage::imageNamed("back"), ui::ControlStateNormal);
    back->setImage(ui::UIImage::imageNamed("back"), ui::ControlStateHighlighted);
    back->addTarget(this, bound([this](ui::UIControl&) { bsBackAction(); }), ui::ControlEventTouchUpInside);
    navigationItem().leftBarButtonItem = std::make_shared<ui::UIBarButtonItem>(back);
    // The keyboard's going away changes nothing here.
    platform::NotificationCenter::defaultCenter().addObserver("UIKeyboardWillHideNotification", this,
                                                              [](const platform::Notification&) {});
    makeView();
}

void XXMoraLoginCtrl::viewWillAppear(bool animated)
{
    BSViewController::viewWillAppear(animated);
    auto& look = ui::UINavigationBar::appearance();
    look.titleColor = ui::blackColor();
    look.titleFont = platform::Font::systemFont(18);
}

void XXMoraLoginCtrl::viewWillDisappear(bool animated)
{
    BSViewController::viewWillDisappear(animated);
    // The bar appearance is shared with other screens, so the black title must not outlast this
    // one. A fixed colour is set, not the one found in viewWillAppear.
    auto& look = ui::UINavigationBar::appearance();
    look.titleColor = ui::rgb(44, 47, 49);
    look.titleFont = platform::Font::systemFont(18);
}

void XXMoraLoginCtrl::makeView()
{
    const double W = view().bounds().width();
    m_theContentView = ui::make<ui::UIView>(view().bounds());
    view().addSubview(m_theContentView);

    auto logo = ui::make<ui::UIImageView>(ui::Rect((W - kLogoWidth) / 2, kMoraLogoTop, kLogoWidth, kLogoHeight));
    logo->setImage(ui::UIImage::imageNamed("BG_About_logo"));
    logo->setBackgroundColor(ui::clearColor());
    m_theContentView->addSubview(logo);

    m_tableView = ui::make<ui::UIView>(ui::Rect(0, kTableTop, W, kTableHeight));
    m_tableView->setBackgroundColor(ui::clearColor());
    m_theContentView->addSubview(m_tableView);
    struct Row {
        const char* icon;
        const char* placeholder;
    };
    // The order counts: row 0 becomes the id field and row 1 the password field in the branch
    // below.
    const Row rows[] = {{"Icon_username", "Velmora ID"}, {"Icon_password", "密码"}};
    for (size_t i = 0; i < 2; ++i) {
        auto cell = ui::make<ui::UIView>(ui::Rect(0, kSectionTop + kRowHeight * static_cast<double>(i), W, kRowHeight));
        cell->setBackgroundColor(ui::rgb(241, 241, 241));
        auto field = ui::make<ui::UITextField>(ui::Rect(45, 12, W - 80, 21));
        field->setFont(platform::Font::systemFont(18));
        field->setBackgroundColor(ui::clearColor());
        field->setTextColor(ui::grayColor());
        field->setReturnKeyType(9);
        field->setPlaceholder(rows[i].placeholder);
        field->setDelegate(this);
        cell->addSubview(field);
        auto icon = ui::make<ui::UIImageView>(ui::Rect(13.75, 13.75, 17.5, 17.5));
        icon->setImage(ui::UIImage::imageNamed(rows[i].icon));
        cell->addSubview(icon);
        m_tableView->addSubview(cell);
        if (i == 0) {
            field->setKeyboardType(4);
            m_nameTextField = field;
        } else {
            field->setSecureTextEntry(true);
            m_passwordTextField = field;
        }
    }

    auto login = ui::make<ui::UIButton>(ui::Rect(kMoraButtonSide, m_tableView->frame().maxY() + kMoraButtonGap,
                                                 W - 2 * kMoraButtonSide, kButtonHeight));
    login->setTitle("登录", ui::ControlStateNormal);
    login->titleLabel().setFont(platform::Font::systemFont(18));
    login->setTitleColor(ui::rgb(255, 92, 38), ui::ControlStateNormal);
    login->setTitleColor(ui::whiteColor(), ui::ControlStateHighlighted);
    // Small pictures stretched between caps of 3 points: their rounded
    // edges keep their size however wide the button.
    auto stretched = [](const ui::UIImagePtr& image) {
        // A null image is passed on as it is, so stretchable is not called on one.
        return image ? image->stretchable(kButtonCap, kButtonCap) : image;
    };
    login->setBackgroundImage(stretched(ui::UIImage::imageNamed("main_model_button_bg")), ui::ControlStateNormal);
    login->setBackgroundImage(stretched(ui::UIImage::imageNamed("main_input_send_select")),
                              ui::ControlStateHighlighted);
    login->setBackgroundColor(ui::clearColor());
    login->addTarget(this, bound([this](ui::UIControl&) { loginAction(); }), ui::ControlEventTouchUpInside);
    m_theContentView->addSubview(login);
}

bool XXMoraLoginCtrl::textFieldShouldReturn(ui::UITextField& field)
{
    field.resignFirstResponder();
    return true;
}

void XXMoraLoginCtrl::bsBackAction()
{
    // This screen is the root of its navigation and has nothing to pop to, so going back dismisses
    // the navigation as a whole.
    if (auto* nav = navigationController())
        nav->dismissViewController(true);
}

void XXMoraLoginCtrl::loginAction()
{
    const int64_t id = accountId(m_nameTextField->text());
    if (id == 0)
        return HUD::zovuToast(*this, "请输入正确的Velmora ID");
    const std::string password = m_passwordTextField->text();
    if (password.empty())
        return HUD::zovuToast(*this, "请输入Velmora密码");
    showLoading();
    attempting(m_api.loginWithMora(id, password, bound([this](int64_t result, const std::string& message) {
        hideLoading();
        // 1 is the one success code; after any other the form stays open with its text for another
        // try.
        if (result != 1)
            return HUD::zovuToast(*this, message);
        // The chooser hears of it once the form has closed: the form is gone
        // by then, so the block is taken along.
        auto done = [isLogin = m_isLogin] {
            if (isLogin)
                isLogin(std::string("Velmora登录成功"));
        };
        // Without a navigation there is no closing to wait for, so the block runs at once and the
        // chooser is still told.
        if (auto* nav = navigationController())
            nav->dismissViewController(true, done);
        else
            done();
    })));
}
