/*
 * Collects an avatar, a nick name and a sex and sends them in two separate requests. A picked
 * picture arrives in imagePickerController, which starts its upload; doSubmit checks the name and
 * the sex and hands over to save, which sends the rest of the profile. The two paths meet in
 * m_uploading and m_submitWaiting: a submit during an upload only leaves a mark, and the upload's
 * answer then calls save. The loading sign goes up in doSubmit and comes down in save's answer, on
 * both paths.
 */
#include "user_center/login/XXPersonInfoCtrl.h"

#include "app_kit/BSNavigationController.h"
#include "app_kit/UIViewControllerHUD.h"
#include "app_kit/alerts/XXAlertCenter.h"
#include "foundation/VMCheckIllegalManager.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "platform/Bundle.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIFontExtention.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIWindow.h"
#include "user_center/login/LoginLook.h"
#include "user_center/SheetDismissal.h"
#include "user_center/login/XXSelectSexTypeView.h"

namespace {

constexpr double kHeadSize = 92;
constexpr double kHeadTop = 67;
constexpr double kBadgeAbove = 4.5;
constexpr double kBadgeRight = 6;
// The frames hang on one another from the top down: avatar 67 to 159, name field 194 to 244, sex
// field 256 to 306, button from 356. Changing one offset moves what lies beneath it.
constexpr double kInfoNameGap = 35;
constexpr double kSexGap = 12;
constexpr double kInfoSide = 16;
constexpr double kInfoFieldHeight = 50;
constexpr double kInfoButtonGap = 50;
constexpr double kInfoButtonSide = 6;
constexpr double kInfoSheetSlide = 0.5;
constexpr const char* kMale = "男";
constexpr const char* kFemale = "女";

} // namespace

void XXPersonInfoCtrl::viewDidLoad()
{
    BSViewController::viewDidLoad();
    setTitle("个人资料");
    if (auto* nav = dynamic_cast<BSNavigationController*>(navigationController()))
        nav->setBackImage(ui::UIImage::imageNamed("back_white"));
    const double W = view().bounds().width();

    m_headView = ui::make<ui::UIImageView>(ui::Rect((W - kHeadSize) / 2, kHeadTop, kHeadSize, kHeadSize));
    m_headView->setClipsToBounds(true);
    // Half the side turns the square into a circle; without the clipping above, the picture's
    // corners would stick out.
    m_headView->setCornerRadius(kHeadSize / 2);
    m_headView->setBorderWidth(1);
    m_headView->setBorderColor(LoginLook::accent());
    m_headView->setImage(ui::UIImage::imageNamed("Default_Image"));
    m_headView->setUserInteractionEnabled(true);
    m_headView->addGestureRecognizer(
        ui::make<ui::UITapGestureRecognizer>(bound([this](ui::UIGestureRecognizer&) { doHeadClick(); })));
    view().addSubview(m_headView);

    auto badgeImage = ui::UIImage::imageNamed("jiahao");
    const ui::Size badgeSize = badgeImage ? badgeImage->size() : ui::Size{0, 0};
    auto badge = ui::make<ui::UIImageView>(ui::Rect(m_headView->frame().maxX() + kBadgeRight - badgeSize.width,
                                                    kHeadTop - kBadgeAbove, badgeSize.width, badgeSize.height));
    badge->setImage(badgeImage);
    view().addSubview(badge);

    const auto font = platform::Font::systemFont(16);
    m_nameTextField = LoginLook::field("给自己起个名吧", font, 5);
    m_nameTextField->setFrame(ui::Rect(kInfoSide, m_headView->frame().maxY() + kInfoNameGap, W - 2 * kInfoSide, kInfoFieldHeight));
    m_sexTextField = LoginLook::field("选择自己的性别", font, 5);
    m_sexTextField->setFrame(ui::Rect(kInfoSide, m_nameTextField->frame().maxY() + kSexGap, W - 2 * kInfoSide, kInfoFieldHeight));
    // The sex is chosen, not typed: this field takes no touches, and the clear button laid over it
    // with the same frame opens the chooser.
    m_sexTextField->setUserInteractionEnabled(false);
    m_sexTextField->setText(kMale);
    for (const auto& field : {m_nameTextField, m_sexTextField}) {
        field->setDelegate(this);
        field->addTarget(this, bound([this](ui::UIControl&) { updateSubMitButton(); }),
                         ui::ControlEventEditingChanged | ui::ControlEventEditingDidBegin | ui::ControlEventEditingDidEnd);
        view().addSubview(field);
    }
    addLeftViewWithField(*m_nameTextField, "edit_nickname_icon");
    addLeftViewWithField(*m_sexTextField, "edit_sex_icon");

    m_sexBtn = ui::make<ui::UIButton>(m_sexTextField->frame());
    m_sexBtn->setBackgroundColor(ui::clearColor());
    m_sexBtn->addTarget(this, bound([this](ui::UIControl&) { doZovuSexSelectView(); }), ui::ControlEventTouchUpInside);
    view().addSubview(m_sexBtn);

    m_loginButton = LoginLook::submitButton("下一步");
    m_loginButton->setFrame(ui::Rect(kInfoButtonSide, m_sexTextField->frame().maxY() + kInfoButtonGap, W - 2 * kInfoButtonSide,
                                     LoginLook::submitButtonHeight()));
    m_loginButton->addTarget(this, bound([this](ui::UIControl&) { doSubmit(); }), ui::ControlEventTouchUpInside);
    view().addSubview(m_loginButton);
}

void XXPersonInfoCtrl::addLeftViewWithField(ui::UITextField& field, const std::string& icon)
{
    LoginLook::iconArea(field, icon, ui::Size{62, 50}, 14, 15);
}

void XXPersonInfoCtrl::touchesBegan(ui::Point p)
{
    BSViewController::touchesBegan(p);
    m_nameTextField->resignFirstResponder();
}

void XXPersonInfoCtrl::doHeadClick()
{
    auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    // An ID of 0 counts as no user, just like a null pointer; doLogin then runs in place of the
    // picture sheet.
    if (!user || user->ID == 0)
        return doLogin();
    auto act = [this](void (XXPersonInfoCtrl::*method)(ui::UIButton&)) {
        return bound([this, method](ui::UIButton& sender) { (this->*method)(sender); });
    };
    XXAlertCenter::zovuPhotoViewWithTarget(act(&XXPersonInfoCtrl::takePhoto), act(&XXPersonInfoCtrl::getPhoto),
                                           act(&XXPersonInfoCtrl::photoDismiss), this);
}

// This and getPhoto differ in the last flag alone. shared_from_this needs the controller to be
// held by a shared_ptr already.
void XXPersonInfoCtrl::takePhoto(ui::UIButton& sender) { SheetDismissal::openPicker(sender, shared_from_this(), true); }

void XXPersonInfoCtrl::getPhoto(ui::UIButton& sender) { SheetDismissal::openPicker(sender, shared_from_this(), false); }

void XXPersonInfoCtrl::photoDismiss(ui::UIButton& sender)
{
    SheetDismissal::slideAway(sender, kInfoSheetSlide);
}

void XXPersonInfoCtrl::imagePickerController(ui::UIImagePickerController& picker,
                                             const ui::UIImagePickerMediaInfo& info)
{
    // The edited picture wins over the original. With neither, or with other media, no upload
    // starts, yet the picker is still closed.
    if (info.mediaType == ui::kUTTypeImage && (info.editedImage || info.originalImage)) {
        auto image = info.editedImage ? info.editedImage : info.originalImage;
        // Raised before the request goes out, so that the answer, however soon it comes, finds it
        // set and has the last word.
        m_uploading = true;
        // The image is captured to be shown once the upload has succeeded; until then, and after a
        // failure, the old avatar stays.
        m_api.uploadPhotoImage(image->bitmap(), bound([this, image](bool success, const nlohmann::json& data) {
            m_uploading = false;
            if (success)
                m_headView->setImage(image);
            else
                HUD::zovuToast(*this, data.is_string() ? data.get<std::string>() : LoginLook::kNetworkFailure);
            // A waiting submit goes ahead after a failed upload too, so the name and the sex are
            // not lost with the picture. The mark is cleared first, or the next upload would save
            // again unasked.
            if (m_submitWaiting) {
                m_submitWaiting = false;
                save();
            }
        }));
    }
    picker.dismissViewController(true);
}

void XXPersonInfoCtrl::doZovuSexSelectView()
{
    auto chooser = ui::make<XXSelectSexTypeView>(view().bounds());
    // 0 stands for male and any other value for female; save turns the text back into 0 or 1 by
    // comparing it with kMale.
    chooser->setOnSelectChange(bound([this](int sex) { m_sexTextField->setText(sex == 0 ? kMale : kFemale); }));
    chooser->zovu();
    if (auto* window = ui::UIApplication::sharedApplication().mainWindow())
        window->addSubview(chooser);
}

void XXPersonInfoCtrl::doSubmit()
{
    const std::string name = m_nameTextField->text();
    if (name.empty())
        return HUD::zovuToast(*this, "昵称不能为空！");
    if (m_sexTextField->text().empty())
        return HUD::zovuToast(*this, "性别不能为空！");
    // Ten by length16's count still pass, eleven do not.
    if (LoginLook::length16(name) > kNameMax)
        return HUD::zovuToast(*this, "昵称长度为10字符");
    if (VMCheckIllegalManager::checkIllegalManager().checkIllegalWordWithString(name)) {
        return HUD::zovuToast(*this, platform::Bundle::main().localizedString(
                                         "TIP_SEND_CHECK_ILLEGAL_WORD_NICKNAME", "用户昵称中存在非法字符，请重新输入！"));
    }
    showLoading();
    // Saving right away could lead on to the home screen while the picture is still under way, so
    // the upload's answer does it instead.
    if (m_uploading) {
        m_submitWaiting = true;
        return;
    }
    save();
}

void XXPersonInfoCtrl::save()
{
    auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    // A new item rather than the current user itself, so the form's values do not touch the local
    // user before the server has answered.
    auto item = std::make_shared<VMUserItem>();
    if (user) {
        // The form does not ask for the ID, the intro or the birthday, so they are carried over;
        // otherwise the item would go out with its defaults there.
        item->ID = user->ID;
        item->setUserIntro(user->storedUserIntro());
        // An unknown birthday stays unknown: nothing is made up for it.
        if (user->birthYear == 0 || user->birthMonth == 0 || user->birthDay == 0)
            item->setBrithdayString("0");
        else
            item->setBrithdayString(user->brithdayString());
    } else {
        item->setBrithdayString("0");
    }
    item->setName(m_nameTextField->text());
    item->sexType = m_sexTextField->text() == kMale ? 0 : 1;
    m_api.changeUserInfo(item, bound([this](bool success, std::shared_ptr<VMUserItem>, const std::string& message) {
        hideLoading();
        if (success)
            gotoHomeCtroller();
        else
            HUD::zovuToast(*this, message);
    }));
}
