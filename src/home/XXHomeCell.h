// A room list entry drawn as a rounded card laid out with constraints, for a
// broadcasting room and a plain room alike: a white header with the anchor's
// avatar, name, position and audience and his charm badge, over the cover
// with the room's kind and title. It asks the web API for the anchor's
// profile and levels; their answers only fill the card while it still shows
// that entry. No list uses it yet; whoever makes it calls buildLayout once.
// Main thread only.
#pragma once

#include "app_kit/level/XXLevelView.h"
#include "model/XXHomeObj.h"
#include "platform/CallbackScope.h"
#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"
#include "web_api/NSObjectXX.h"

#include <memory>

class XXHomeCell : public ui::UITableViewCell {
public:
    // The card is 12 points below the row's top and W + 34 high.
    static double minimumRowHeight(double screenWidth) { return screenWidth + 46; }

    using UITableViewCell::UITableViewCell;
    std::string className() const override { return "XXHomeCell"; }

    void buildLayout();
    // The card's header, made on first use.
    const std::shared_ptr<ui::UIView>& headView();
    void setHeadView(std::shared_ptr<ui::UIView> view) { _headView = std::move(view); }
    // Keeps the entry, fills the card and asks for the anchor's profile
    // (a success refills the card once) and, for a known anchor, his levels.
    void setData(std::shared_ptr<XXHomeObj> data);
    const std::shared_ptr<XXHomeObj>& data() const { return _data; }
    void makeUserLevel();

    // The sender of the card's requests.
    NSObjectXX& webApi() { return m_webApi; }

private:
    // Everything of setData but the profile request.
    void fill();

    std::shared_ptr<ui::UIButton> _headBtn;
    std::shared_ptr<ui::UILabel> _nameLabel;
    std::shared_ptr<ui::UILabel> _locationLabel;
    std::shared_ptr<ui::UILabel> _numberOfPeopleLabel;
    std::shared_ptr<ui::UIImageView> _imageView;
    std::shared_ptr<ui::UIButton> _logoView;
    std::shared_ptr<ui::UILabel> _contentLabel;
    ui::NSLayoutConstraintPtr _locationXConstraint;
    ui::NSLayoutConstraintPtr _locationWidthConstraint;
    ui::NSLayoutConstraintPtr _nameWidthConstraint;
    std::shared_ptr<ui::UIImageView> _locationView;
    std::shared_ptr<XXLevelView> _starLevelView;
    std::shared_ptr<ui::UIView> _bgView;
    ui::NSLayoutConstraintPtr _logoConstraint;
    std::shared_ptr<XXHomeObj> _data;
    std::shared_ptr<ui::UIView> _headView;
    NSObjectXX m_webApi;
    // Last, so it goes first: what the cell asked reaches it while it lives.
    platform::CallbackScope m_scope;
};
