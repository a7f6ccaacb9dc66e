// The anchor's pre-live panel over the camera preview: camera and beauty
// switches, the city found by location, the zovu's theme, one share target
// (Moments at first) and the start button, which checks the identity
// requirement and the theme, shares, and applies for a live room; a granted
// room goes to the delegate (the room screen) and the panel gives way to the
// opening animation. Its close button leaves the room screen. Main thread
// only; the controller is not owned, the delegate is held weakly.
#pragma once

#include "platform/CallbackScope.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIView.h"

#include <memory>
#include <string>

class VMDirectReadyViewDelegate;
class VMDirectSeedingCtrl;

class VMDirectReadyView : public ui::UIView {
public:
    static constexpr size_t kThemeLimit = 12;  // characters as the user sees them
    static constexpr const char* kStartTitle = "开始直播";
    static constexpr const char* kApplyingTitle = "准备上麦中";
    static constexpr const char* kThemeTooLong = "直播主题只要12个字，太长啦，请修改";
    static constexpr const char* kNoCity = "难道在土星?";
    // Share targets in button order; the button's tag is its index.
    enum ShareTag : int64_t { kWechat = 0, kMoments = 1, kWeibo = 2, kShareCount = 3 };

    explicit VMDirectReadyView(ui::Rect frame);
    std::string className() const override { return "VMDirectReadyView"; }

    void setDelegate(std::weak_ptr<VMDirectReadyViewDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<VMDirectReadyViewDelegate> delegate() const { return m_delegate.lock(); }
    void setController(VMDirectSeedingCtrl* controller) { _controller = controller; }
    VMDirectSeedingCtrl* controller() const { return _controller; }
    ui::UILabel* locationLabel() const { return _locationLabel.get(); }

    void changeCaptureDevice();
    void changeBeauty();
    void locate();
    void doShareSelect(ui::UIButton& button);
    void beginToPlay();
    void dismiss();
    void touchesBegan(ui::Point p) override;

    // What tests read.
    ui::UITextField* textField() const { return _textField.get(); }
    ui::UIButton* startButton() const { return _startBtn.get(); }
    ui::UIButton* closeButton() const { return _closeBtn.get(); }
    ui::UIButton* photoButton() const { return _photoBtn.get(); }
    ui::UIButton* beautyButton() const { return _flashBtn.get(); }
    ui::UIButton* shareButton(int64_t tag) const;
    bool isFront() const { return _isFront; }
    bool isBeauty() const { return _isBeauty; }

private:
    void buildLayout();
    // The theme as sent: the typed one, or "<name>开播啦" for an empty field.
    std::string theme() const;
    void applied(bool success, const std::string& message);

    std::shared_ptr<ui::UIButton> _closeBtn;
    std::shared_ptr<ui::UIButton> _photoBtn;
    std::shared_ptr<ui::UIButton> _flashBtn;
    std::shared_ptr<ui::UIButton> _locationBtn;
    std::shared_ptr<ui::UILabel> _locationLabel;
    std::shared_ptr<ui::UITextField> _textField;
    std::shared_ptr<ui::UIView> _shareBg;
    std::shared_ptr<ui::UIButton> _startBtn;
    bool _isFront = true;
    bool _isBeauty = true;
    VMDirectSeedingCtrl* _controller = nullptr;
    std::weak_ptr<VMDirectReadyViewDelegate> m_delegate;
    // Last: the place and the room allocation it asked for answer only while it lives.
    platform::CallbackScope m_scope;
};
