// The live-ended panel the room screen lays over itself when a zovu ends:
// for the anchor the viewers, new earnings and new fans, for a viewer the
// anchor's head, name and sex, the viewers and a follow button; both over a
// dark-blurred picture of the user's large avatar, with a way back home. The
// variant is fixed when the panel is made (VMTempData's isMine). Main
// thread only; the controller is not owned.
#pragma once

#include "platform/CallbackScope.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"

#include <cstdint>
#include <memory>
#include <string>

class VMDirectSeedingCtrl;
class VMUserItem;

class VMDirectFinishView : public ui::UIView {
public:
    explicit VMDirectFinishView(ui::Rect frame);
    std::string className() const override { return "VMDirectFinishView"; }

    // The variant stays the one chosen at initialization.
    void setIsMine(bool isMine) { _isMine = isMine; }
    bool isMine() const { return _isMine; }
    void setController(VMDirectSeedingCtrl* controller) { _controller = controller; }
    VMDirectSeedingCtrl* controller() const { return _controller; }
    void setCurrentUserItem(std::shared_ptr<VMUserItem> user);
    const std::shared_ptr<VMUserItem>& currentUserItem() const { return m_user; }
    // Viewers, earnings, relation, new fans, shown as given where the variant has a label for them.
    void setData(const std::string& audience, const std::string& money, const std::string& relation,
                 const std::string& newfans);
    void makeMaoWithUser(const VMUserItem& user);
    void doFocus();
    void dismiss();

    // Gaps marked × f shrink to this on a 320-point-wide screen.
    static constexpr double kNarrowScale = 0.8;

    // What tests read.
    ui::UILabel* seeLabel() const { return _seeLabel.get(); }
    ui::UILabel* moneyLabel() const { return _moneyLabel.get(); }
    ui::UILabel* fansLabel() const { return _fansLabel.get(); }
    ui::UILabel* nameLabel() const { return _nameLabel.get(); }
    ui::UIImageView* headImageView() const { return _headImageView.get(); }
    ui::UIImageView* sexImageView() const { return _sexImageView.get(); }
    ui::UIImageView* moImageView() const { return _moImageView.get(); }
    ui::UIButton* focusButton() const { return _focusButton.get(); }
    ui::UIButton* backButton() const { return _backButton.get(); }
    ui::UILabel* titleLabel() const { return _titleLabel.get(); }
    bool isFocus() const { return _isFocus; }

private:
    void buildLayout();
    void buildAnchorLayout(double f);
    void buildViewerLayout(double f);
    std::shared_ptr<ui::UILabel> addLabel(ui::Rect frame, const std::string& text, const platform::Font& font);
    std::shared_ptr<ui::UIButton> addRoundButton(ui::Rect frame, ui::Color background, const std::string& title,
                                                 ui::Color titleColour);

    std::shared_ptr<VMUserItem> m_user;
    std::shared_ptr<ui::UIView> _moView;
    std::shared_ptr<ui::UIImageView> _moImageView;
    std::shared_ptr<ui::UIImageView> _headImageView;
    std::shared_ptr<ui::UILabel> _nameLabel;
    std::shared_ptr<ui::UIImageView> _sexImageView;
    std::shared_ptr<ui::UILabel> _titleLabel;
    std::shared_ptr<ui::UILabel> _seeLabel;
    std::shared_ptr<ui::UILabel> _moneyLabel;
    std::shared_ptr<ui::UILabel> _fansLabel;
    std::shared_ptr<ui::UIButton> _focusButton;
    std::shared_ptr<ui::UIButton> _backButton;
    bool _isFocus = false;
    int64_t _userID = 0;
    bool _isMine = false;
    VMDirectSeedingCtrl* _controller = nullptr;

    // Last: the picture and the follow it asked for answer only while the panel lives.
    platform::CallbackScope m_scope;
};
