// Edits one text of the logged-in user's profile, the nickname (type 1) or the
// signature (type 2), and saves it itself: the personal data screen pushes it
// with the present value; a successful save, a cancel or (nickname) the return
// key pops it. The nickname is held to 10 UTF-16 units on saving, the
// signature to 25 while typing. The type is set before the view loads.
// Main thread only.
#pragma once

#include "app_kit/BSViewController.h"
#include "model/VMUserItem.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITextView.h"
#include "user_center/settings/UICustomTextField.h"
#include "web_api/NSObjectXX.h"

#include <memory>
#include <string>

class XXEditUserNameViewController : public BSViewController,
                                     public ui::UITextFieldDelegate,
                                     public ui::UITextViewDelegate {
public:
    static constexpr int kNickName = 1;
    static constexpr int kSignature = 2;
    static constexpr size_t kNameMax = 10;
    static constexpr size_t kIntroMax = 25;

    explicit XXEditUserNameViewController(std::string userName = {});
    std::string className() const override { return "XXEditUserNameViewController"; }

    int iType() const { return m_iType; }
    void setIType(int type) { m_iType = type; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void touchesBegan(ui::Point p) override;

    void doCancelClick();
    void doSaveClick();
    // The logged-in user's copy that a save changes and sends.
    std::shared_ptr<VMUserItem> getCurrentUserItem() const;

    bool textFieldShouldReturn(ui::UITextField& field) override;
    bool shouldChangeText(ui::UITextView& view, size_t location, size_t length, const std::string& text) override;
    void textViewDidChange(ui::UITextView& view) override;

    // The type's input; nullptr for the other type.
    UICustomTextField* textField() { return m_textField.get(); }
    ui::UITextView* textView() { return m_textView.get(); }
    ui::UILabel* countLab() { return m_countLab.get(); }

private:
    void buildSignature();
    void buildNickName();
    void updateCount();

    std::string m_userName;
    int m_iType = kNickName;
    std::shared_ptr<UICustomTextField> m_textField;
    std::shared_ptr<ui::UITextView> m_textView;
    std::shared_ptr<ui::UILabel> m_countLab;
    std::shared_ptr<ui::UILabel> m_hintLab;  // the empty signature's hint
    NSObjectXX m_api;
};
