/*
 * Edits one of two texts, chosen by m_iType, which must be set before the view loads: viewDidLoad
 * builds either the signature's text view with its counter and hint or the nickname's single
 * field. The other input stays null, which is why the shared methods test the pointers. While a
 * signature is typed, shouldChangeText and textViewDidChange keep it within the limit and
 * updateCount refreshes the labels. doSaveClick checks the text, puts it into a copy of the
 * current user and sends that; a save closes the screen only on a successful answer.
 */
#include "user_center/settings/XXEditUserNameViewController.h"

#include "app_kit/UIViewControllerHUD.h"
#include "foundation/VMCheckIllegalManager.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "platform/Bundle.h"
#include "platform/Utf16.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UINavigationController.h"

namespace {

constexpr double kPanelTop = 15;
constexpr double kPanelHeight = 90;
constexpr double kFieldTop = 15;
constexpr double kNameFieldHeight = 45;
constexpr const char* kEmptyIntroHint = "我的个性就是没签名!";

ui::Color hairline() { return ui::rgb(184, 184, 184); }

std::string limitText(size_t limit) { return "最多可以输入" + std::to_string(limit) + "个字"; }

} // namespace

XXEditUserNameViewController::XXEditUserNameViewController(std::string userName) : m_userName(std::move(userName)) {}

void XXEditUserNameViewController::viewDidLoad()
{
    BSViewController::viewDidLoad();
    setTitle(m_iType == kSignature ? "个人签名" : "昵称");
    auto& look = ui::UINavigationBar::appearance();
    look.titleColor = ui::whiteColor();
    look.titleFont = platform::Font::systemFont(18);
    const auto navButton = [this](const char* title, void (XXEditUserNameViewController::*act)()) {
        auto button = ui::make<ui::UIButton>(ui::Rect(0, 0, 40, 20));
        button->setBackgroundColor(ui::clearColor());
        button->setTitle(title, ui::ControlStateNormal);
        button->titleLabel().setFont(platform::Font::systemFont(14));
        button->setTitleColor(ui::whiteColor(), ui::ControlStateNormal);
        button->addTarget(button.get(), action([this, act](ui::UIControl&) { (this->*act)(); }),
                          ui::ControlEventTouchUpInside);
        return std::make_shared<ui::UIBarButtonItem>(button);
    };
    navigationItem().leftBarButtonItem = navButton("取消", &XXEditUserNameViewController::doCancelClick);
    navigationItem().rightBarButtonItem = navButton("保存", &XXEditUserNameViewController::doSaveClick);
    if (m_iType == kSignature)
        buildSignature();
    else
        buildNickName();
}

void XXEditUserNameViewController::buildSignature()
{
    const double W = view().bounds().width();
    auto panel = ui::make<ui::UIView>(ui::Rect(0, kPanelTop, W, kPanelHeight));
    panel->setBackgroundColor(ui::whiteColor());
    panel->setBorderWidth(0.5);
    panel->setBorderColor(hairline());
    view().addSubview(panel);

    // The hint label made below starts at 10 + 3: this view's top plus the 3-point top inset, so
    // the hint lies on the first typed line.
    m_textView = ui::make<ui::UITextView>(ui::Rect(15, 10, W - 30, kPanelHeight - 10));
    m_textView->setTextColor(ui::rgb(26, 26, 26));
    m_textView->setFont(platform::Font::systemFont(14));
    m_textView->setBackgroundColor(ui::whiteColor());
    // The text starts where the inset of the platform's text view would put it.
    m_textView->setTextContainerInset(ui::EdgeInsets{8 - 5, 5 - 5, 8, 5});
    m_textView->setDelegate(this);
    panel->addSubview(m_textView);

    // An empty signature opens empty: the placeholder text is only a hint,
    // never a value that a save would send.
    m_hintLab = ui::make<ui::UILabel>(ui::Rect(15, 10 + 3, W - 30, 17));
    m_hintLab->setText(kEmptyIntroHint);
    m_hintLab->setFont(platform::Font::systemFont(14));
    m_hintLab->setTextColor(ui::rgb(180, 180, 180));
    // The hint lies over the text view; with interaction off, a tap on it reaches the text view.
    m_hintLab->setUserInteractionEnabled(false);
    panel->addSubview(m_hintLab);

    m_countLab = ui::make<ui::UILabel>(ui::Rect(W - 30, kPanelHeight - 22, 20, 12));
    m_countLab->setTextColor(ui::rgb(153, 153, 153));
    m_countLab->setFont(platform::Font::systemFont(14));
    m_countLab->setTextAlignment(platform::TextAlignment::Right);
    panel->addSubview(m_countLab);

    auto hint = ui::make<ui::UILabel>(ui::Rect(0, kPanelTop + kPanelHeight + 20, W, 20));
    hint->setTextColor(ui::rgb(180, 180, 180));
    hint->setFont(platform::Font::systemFont(14));
    hint->setTextAlignment(platform::TextAlignment::Center);
    hint->setText(limitText(kIntroMax));
    view().addSubview(hint);

    m_textView->setText(platform::utf16::prefix(m_userName, kIntroMax));
    // Called by hand so that the counter and the hint match the starting text before any edit.
    updateCount();
}

void XXEditUserNameViewController::buildNickName()
{
    const double W = view().bounds().width();
    // Two points wider than the view on each side, which pushes the left and right borders off its
    // edges and leaves only the top and bottom lines: at 375 wide it spans -2 to 377.
    m_textField = ui::make<UICustomTextField>(ui::Rect(-2, kFieldTop, W + 4, kNameFieldHeight));
    m_textField->setTextColor(ui::blackColor());
    m_textField->setFont(platform::Font::systemFont(14));
    m_textField->setBackgroundColor(ui::whiteColor());
    m_textField->setDelegate(this);
    // An empty view 20 wide works as the text's left indent; as the field starts at -2, the text
    // begins near x 18.
    m_textField->setLeftView(ui::make<ui::UIView>(ui::Rect(0, 0, 20, 0)));
    m_textField->setLeftViewMode(ui::ViewMode::Always);
    m_textField->setBorderWidth(0.5);
    m_textField->setBorderColor(hairline());
    m_textField->setPlaceholder(limitText(kNameMax));
    // Whole, even past the limit: a name cut here would be saved unseen.
    m_textField->setText(m_userName);
    view().addSubview(m_textField);
}

// Once the screen is in the window: only then can an input take the keyboard.
void XXEditUserNameViewController::viewDidAppear(bool animated)
{
    BSViewController::viewDidAppear(animated);
    if (m_iType == kSignature && m_textView)
        m_textView->becomeFirstResponder();
    else if (m_textField)
        m_textField->becomeFirstResponder();
}

void XXEditUserNameViewController::viewWillDisappear(bool animated)
{
    BSViewController::viewWillDisappear(animated);
    if (m_textField)
        m_textField->resignFirstResponder();
    if (m_textView)
        m_textView->resignFirstResponder();
}

void XXEditUserNameViewController::touchesBegan(ui::Point p)
{
    BSViewController::touchesBegan(p);
    if (m_textView)
        m_textView->resignFirstResponder();
    if (m_textField)
        m_textField->resignFirstResponder();
}

void XXEditUserNameViewController::doCancelClick()
{
    if (m_textField)
        m_textField->resignFirstResponder();
    if (m_textView)
        m_textView->resignFirstResponder();
    if (auto* nav = navigationController())
        nav->popViewController(true);
}

// Return leaves the screen as the cancel button does: nothing is sent.
bool XXEditUserNameViewController::textFieldShouldReturn(ui::UITextField& field)
{
    field.resignFirstResponder();
    if (auto* nav = navigationController())
        nav->popViewController(true);
    return true;
}

// Judges only where the edit starts, not how long it is: an insertion that begins inside the limit
// may run past it, and textViewDidChange cuts the rest. location is a byte offset into the UTF-8
// text and must not exceed its length, or substr throws.
bool XXEditUserNameViewController::shouldChangeText(ui::UITextView& view, size_t location, size_t, const std::string& text)
{
    // A line break typed alone is refused; one inside a longer pasted text passes this test.
    if (text == "\n")
        return false;
    // The position in UTF-16 units: the limit is counted in them.
    const size_t unit = platform::utf16::length(std::string_view(view.text()).substr(0, location));
    // With one-unit letters and a full text, deleting the last starts at kIntroMax - 1 and passes,
    // while typing at the end starts at kIntroMax and is refused. Two Chinese characters of 3
    // bytes each before the cursor are 6 bytes but count as 2.
    return unit < kIntroMax;
}

void XXEditUserNameViewController::textViewDidChange(ui::UITextView& view)
{
    if (platform::utf16::length(view.text()) > kIntroMax)
        view.setText(platform::utf16::prefix(view.text(), kIntroMax));
    updateCount();
}

// For the signature only: it reads m_textView and both labels without a null test.
void XXEditUserNameViewController::updateCount()
{
    const size_t used = platform::utf16::length(m_textView->text());
    // Both numbers are unsigned, so the test comes first: a plain subtraction past the limit would
    // wrap to a huge number.
    m_countLab->setText(std::to_string(used >= kIntroMax ? 0 : kIntroMax - used));
    m_hintLab->setHidden(!m_textView->text().empty());
}

// Gives a new item each time, so setting the edited text doesn't touch the current user's own
// item, even when the save is refused or fails. With no current user the item has only its
// defaults.
std::shared_ptr<VMUserItem> XXEditUserNameViewController::getCurrentUserItem() const
{
    auto item = std::make_shared<VMUserItem>();
    if (auto user = VMWebClientManager::defaultWebClient().currentUserItem()) {
        item->ID = user->ID;
        item->setName(user->name());
        item->sexType = user->sexType;
        item->setBrithdayString(user->brithdayString());
        item->setSmallHeadUrl(user->smallHeadUrl());
        item->setUserIntro(user->storedUserIntro());
    }
    return item;
}

void XXEditUserNameViewController::doSaveClick()
{
    const auto& illegal = VMCheckIllegalManager::checkIllegalManager();
    auto& bundle = platform::Bundle::main();
    auto item = getCurrentUserItem();
    if (m_iType == kSignature) {
        // An empty signature isn't stopped here, unlike an empty name, and its length isn't tested
        // again because textViewDidChange has already cut it.
        const std::string intro = m_textView->text();
        if (illegal.checkIllegalWordWithString(intro))
            return HUD::zovuToast(*this, bundle.localizedString("TIP_SEND_CHECK_ILLEGAL_WORD_MOOD",
                                                                "用户签名中存在非法字符，请重新输入！"));
        item->setUserIntro(intro);
    } else {
        const std::string name = m_textField->text();
        if (name.empty())
            return HUD::zovuToast(*this, "昵称不能为空！");
        // Needed because buildNickName shows the old name whole, even past the limit. The length
        // is in UTF-16 units, so an emoji stored as a surrogate pair counts as 2.
        if (platform::utf16::length(name) > kNameMax)
            return HUD::zovuToast(*this, "昵称长度为" + std::to_string(kNameMax) + "字符");
        if (illegal.checkIllegalWordWithString(name))
            return HUD::zovuToast(*this, bundle.localizedString("TIP_SEND_CHECK_ILLEGAL_WORD_NICKNAME",
                                                                "用户昵称中存在非法字符，请重新输入！"));
        item->setName(name);
    }
    m_api.changeUserInfo(item, bind([this](bool success, std::shared_ptr<VMUserItem>, const std::string& message) {
        // Comes before either outcome, so the loading sign is taken down before a toast shows or
        // the screen closes.
        HUD::hideLoading(*this);
        if (!success)
            return HUD::zovuToast(*this, message);
        if (auto* nav = navigationController())
            nav->popViewController(true);
    }));
}
