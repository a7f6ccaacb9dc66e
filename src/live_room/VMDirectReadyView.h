// The anchor's pre-live panel as the room screen opens it: a view over the
// screen with the delegate the room allocation answers and the controller it
// belongs to. Its theme, location, share targets and the allocation itself
// join it later. Main thread only.
#pragma once

#include "platform/ui/UIView.h"

#include <memory>

class VMDirectReadyViewDelegate;
class VMDirectSeedingCtrl;

class VMDirectReadyView : public ui::UIView {
public:
    explicit VMDirectReadyView(ui::Rect frame) : ui::UIView(frame) {}
    std::string className() const override { return "VMDirectReadyView"; }

    void setDelegate(std::weak_ptr<VMDirectReadyViewDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<VMDirectReadyViewDelegate> delegate() const { return m_delegate.lock(); }
    void setController(VMDirectSeedingCtrl* controller) { m_controller = controller; }
    VMDirectSeedingCtrl* controller() const { return m_controller; }

private:
    std::weak_ptr<VMDirectReadyViewDelegate> m_delegate;
    VMDirectSeedingCtrl* m_controller = nullptr;
};
