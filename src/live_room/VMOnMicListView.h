// The strip of the family's live anchors, as the room screen and the overlay
// call it; a stand-in that keeps what it is given until the strip itself is
// built. Main thread only.
#pragma once

#include "platform/ui/UIView.h"

#include <memory>
#include <vector>

class VMDirectSeedingCtrl;
class VMUserItem;

class VMOnMicListView : public ui::UIView {
public:
    explicit VMOnMicListView(ui::Rect frame) : ui::UIView(frame) {}
    std::string className() const override { return "VMOnMicListView"; }

    void setParentController(VMDirectSeedingCtrl* controller) { m_parent = controller; }
    VMDirectSeedingCtrl* parentController() const { return m_parent; }
    void refreshData(std::vector<std::shared_ptr<VMUserItem>> users) { m_users = std::move(users); }
    const std::vector<std::shared_ptr<VMUserItem>>& users() const { return m_users; }

private:
    VMDirectSeedingCtrl* m_parent = nullptr;
    std::vector<std::shared_ptr<VMUserItem>> m_users;
};
