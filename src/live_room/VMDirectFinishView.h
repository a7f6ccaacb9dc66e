// The live-ended panel over the room, here as far as the room screen's
// teardown fills it: the role, the controller, the user it is about and the
// four figures of the zovu, shown as they were received. Its own layout,
// follow and the way home join it later. Main thread only.
#pragma once

#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"

#include <memory>
#include <string>

class VMDirectSeedingCtrl;
class VMUserItem;

class VMDirectFinishView : public ui::UIView {
public:
    explicit VMDirectFinishView(ui::Rect frame);
    std::string className() const override { return "VMDirectFinishView"; }

    void setIsMine(bool isMine) { m_isMine = isMine; }
    bool isMine() const { return m_isMine; }
    void setController(VMDirectSeedingCtrl* controller) { m_controller = controller; }
    VMDirectSeedingCtrl* controller() const { return m_controller; }
    void setCurrentUserItem(std::shared_ptr<VMUserItem> user) { m_user = std::move(user); }
    const std::shared_ptr<VMUserItem>& currentUserItem() const { return m_user; }
    void setData(const std::string& audience, const std::string& money, const std::string& relation,
                 const std::string& newfans);

private:
    bool m_isMine = false;
    VMDirectSeedingCtrl* m_controller = nullptr;
    std::shared_ptr<VMUserItem> m_user;
    std::shared_ptr<ui::UILabel> m_figures;
};
