// Profile completion: a new user gives himself an avatar, a nick name and a
// sex before he reaches the tab bar. The phone login and the registration
// push it. The avatar is uploaded as soon as it is picked; a submit made
// meanwhile waits for that upload's answer. Main thread only.
#pragma once

#include "platform/ui/UIButton.h"
#include "platform/ui/UIImagePickerController.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UITextField.h"
#include "user_center/login/LoginForm.h"
#include "web_api/NSObjectXX.h"

class XXPersonInfoCtrl : public LoginForm,
                         public ui::UITextFieldDelegate,
                         public ui::UIImagePickerControllerDelegate {
public:
    static constexpr size_t kNameMax = 10;

    std::string className() const override { return "XXPersonInfoCtrl"; }
    void viewDidLoad() override;

    void doHeadClick();
    void takePhoto(ui::UIButton& sender);
    void getPhoto(ui::UIButton& sender);
    void photoDismiss(ui::UIButton& sender);
    void imagePickerController(ui::UIImagePickerController& picker, const ui::UIImagePickerMediaInfo& info) override;
    void doZovuSexSelectView();
    void doSubmit();
    void updateSubMitButton() {}
    bool textFieldShouldReturn(ui::UITextField&) override { return true; }
    void textFieldDidEndEditing(ui::UITextField&) override { updateSubMitButton(); }
    void touchesBegan(ui::Point p) override;

    ui::UITextField& nameTextField() { return *m_nameTextField; }
    ui::UITextField& sexTextField() { return *m_sexTextField; }
    ui::UIImageView& headView() { return *m_headView; }

private:
    void addLeftViewWithField(ui::UITextField& field, const std::string& icon);
    void save();

    std::shared_ptr<ui::UIImageView> m_headView;
    std::shared_ptr<ui::UITextField> m_nameTextField;
    std::shared_ptr<ui::UITextField> m_sexTextField;
    std::shared_ptr<ui::UIButton> m_sexBtn;
    std::shared_ptr<ui::UIButton> m_loginButton;
    bool m_uploading = false;
    bool m_submitWaiting = false;  // a submit waits for the upload's answer
    NSObjectXX m_api;
};
