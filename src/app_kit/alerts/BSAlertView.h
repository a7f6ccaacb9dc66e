// The base of the kit's own popups: shown, it puts itself into a window of
// its own at alert level over a translucent black mask, enters and leaves by
// one of seven animation kinds, can be dismissed by a tap outside it, and
// moves out of the keyboard's way. Subclasses (the pickers) choose another
// resting place. The window lives only while the popup is shown: dismissal
// hides and releases it, and the next showing makes a new one. Main thread
// only.
#pragma once

#include "platform/ui/KeyboardObserver.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIWindow.h"

#include <memory>

class BSAlertView : public ui::UIView, public ui::KeyboardObserver {
public:
    // Animation kinds: slide from the top, left, right or bottom; fade; fade
    // while popping in scale; and anything from kStand on stands in place.
    enum Kind : int { kTop = 0, kLeft = 1, kRight = 2, kBottom = 3, kFade = 4, kPop = 5, kStand = 6 };

    static constexpr double kDuration = 0.3;

    BSAlertView() : BSAlertView(ui::Rect{}) {}
    explicit BSAlertView(ui::Rect frame);
    std::string className() const override { return "BSAlertView"; }
    void awakeFromNib() override;

    bool gesture() const { return m_gesture; }
    void setGesture(bool on) { m_gesture = on; }
    bool isZovu() const { return m_isZovu; }
    const std::shared_ptr<ui::UIImageView>& bgImageView() const { return m_bgImageView; }
    void setBgImageView(std::shared_ptr<ui::UIImageView> view) { m_bgImageView = std::move(view); }
    const std::shared_ptr<ui::UIWindow>& alertWindow() const { return m_alertWindow; }
    // Not kept alive by the popup: the window that was key at the showing.
    ui::UIWindow* previousWindow() const { return m_previousWindow.lock().get(); }

    void zovu() { zovuWithAnimation(kBottom); }
    void dismiss() { dismissWithAnimation(kFade); }
    void bgViewTapAction(ui::UIControl& sender);
    void zovuWithAnimation(int kind);
    void dismissWithAnimation(int kind);
    // Where the centre stands for a kind: off screen for the slides, the
    // resting place otherwise (pulled up above the keyboard while one of the
    // popup's fields is being edited).
    virtual ui::Point centerWithAnimation(int kind);
    bool willZovuKeyboard() const;
    // The gap between the popup's bottom edge and the window's bottom while
    // a keyboard is up.
    virtual double marginToBottom() const { return 255; }

    void keyboardWillZovu(ui::Rect frame, double duration, int curve) override;
    void keyboardWillHide(ui::Rect frame, double duration, int curve) override;

private:
    ui::Size hostSize() const;
    double raisedCenterY() const;
    // Moves the popup's centre as the keyboard slides.
    void moveWithKeyboard(double y, double duration, int curve);
    void setWindowDim(double alpha);
    void finishDismissal();

    bool m_gesture = false;
    bool m_isZovu = false;
    std::shared_ptr<ui::UIImageView> m_bgImageView;
    std::shared_ptr<ui::UIWindow> m_alertWindow;
    std::weak_ptr<ui::UIWindow> m_previousWindow;
};
