// The popup that makes an anchor confirm a phone number with an SMS code
// before a first broadcast: a white card over a dimmed window with the
// number, the code and its request button (held 60 s through
// "FIND_PWD_CODE_TIME", shared with the password screens) and a confirm
// button. A passed check marks the user checked, keeps a masked number and
// closes. Main thread only; the parent controller is held weakly.
#pragma once

#include "platform/CallbackScope.h"
#include "platform/ui/KeyboardObserver.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIView.h"

#include <functional>
#include <memory>
#include <string>

namespace ui {
class UIViewController;
}

class XXPersonAuthView : public ui::UIView, public ui::KeyboardObserver {
public:
    static constexpr const char* kCodeTimeKey = "FIND_PWD_CODE_TIME";
    static constexpr const char* kCodeTitle = "获取验证码";
    static constexpr double kCodeHold = 60;

    explicit XXPersonAuthView(ui::Rect frame);
    ~XXPersonAuthView() override;
    std::string className() const override { return "XXPersonAuthView"; }

    void setParentController(std::weak_ptr<ui::UIViewController> parent) { _parentController = std::move(parent); }
    std::shared_ptr<ui::UIViewController> parentController() const { return _parentController.lock(); }

    void getVcode();
    void makeSure();
    void changeVcode();
    void makeTime();
    void dimiss();
    void touchesBegan(ui::Point p) override;
    // The wall clock in seconds since 1970 (tests set a fixed one).
    static void setClock(std::function<double()> clock);
    // "138****0000": what is kept of a checked number.
    static std::string maskedPhone(const std::string& phone);

    ui::UIView* theView() const { return _theView.get(); }
    ui::UITextField* phoneText() const { return _phoneText.get(); }
    ui::UITextField* vcodeText() const { return _vcodeText.get(); }
    ui::UIButton* vcodeButton() const { return _vcodeButton.get(); }
    ui::UIButton* sureButton() const { return _sureButton.get(); }
    ui::UIButton* closeButton() const { return _closeButton.get(); }
    ui::UIView* dimView() const { return _dimView.get(); }

protected:
    void keyboardWillZovu(ui::Rect frame, double duration, int curve) override;
    void keyboardWillHide(ui::Rect frame, double duration, int curve) override;

private:
    void build();
    void toast(const std::string& text);

    std::shared_ptr<ui::UIView> _dimView;
    std::shared_ptr<ui::UIView> _theView;
    std::shared_ptr<ui::UITextField> _phoneText;
    std::shared_ptr<ui::UITextField> _vcodeText;
    std::shared_ptr<ui::UIButton> _vcodeButton;
    std::shared_ptr<ui::UIButton> _sureButton;
    std::shared_ptr<ui::UIButton> _closeButton;
    std::weak_ptr<ui::UIViewController> _parentController;
    // Last: the code and the check it sent answer only while it lives.
    platform::CallbackScope m_scope;
};
