// The row of the home screen's hot and followed lists for a broadcasting
// room: a grey band, the anchor's round avatar, name, charm level badge,
// position and audience, and the square cover (his big avatar) carrying a
// "直播" tag, his family's badge and the room title. Built once per cell,
// refilled by setData for every row it shows. Main thread only.
#pragma once

#include "app_kit/level/XXLevelView.h"
#include "model/XXHomeObj.h"
#include "platform/CallbackScope.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

#include <memory>

class XXHomeLiveCell : public ui::UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "HOME_LIVE";
    static double rowHeight(double screenWidth) { return screenWidth + 66; }

    explicit XXHomeLiveCell(const std::string& reuseIdentifier = kReuseIdentifier);
    std::string className() const override { return "XXHomeLiveCell"; }

    void buildLayout();
    // Keeps the entry and fills every view from it; a picture that arrives
    // for an entry the cell no longer shows is dropped.
    void setData(std::shared_ptr<XXHomeObj> data);
    const std::shared_ptr<XXHomeObj>& data() const { return _data; }
    // Fills the level badge and puts it behind the name, inside the row.
    void makeUserLevel();

private:
    std::shared_ptr<ui::UIButton> _headBtn;
    std::shared_ptr<ui::UILabel> _nameLabel;
    std::shared_ptr<ui::UILabel> _locationLabel;
    std::shared_ptr<XXLevelView> _levelView;
    std::shared_ptr<ui::UILabel> _numberOfPersionLabel;
    std::shared_ptr<ui::UILabel> _logoLabel;
    std::shared_ptr<ui::UIImageView> _bgImageView;
    std::shared_ptr<ui::UILabel> _contentLabel;
    std::shared_ptr<ui::UIButton> _familyName;
    std::shared_ptr<XXHomeObj> _data;
    // Last, so it goes first: what the cell asked reaches it while it lives.
    platform::CallbackScope m_scope;
};
