// The row of the home screen's hot and followed lists for a room that is not
// broadcasting: a grey band, the room picture in a round frame with the
// anchor's name and a "房间" tag, and the room's cover carrying its number,
// audience and title. Built once per cell, refilled by setData for every row
// it shows (reused cells too). Main thread only.
#pragma once

#include "model/XXHomeObj.h"
#include "platform/CallbackScope.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

#include <memory>

class XXHomeHomeCell : public ui::UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "HOME_HOME";
    // The row height the home screen gives the cell on a screen this wide.
    static double rowHeight(double screenWidth) { return coverHeight(screenWidth) + 92; }
    static double coverHeight(double screenWidth) { return screenWidth / 750 * 508; }

    explicit XXHomeHomeCell(const std::string& reuseIdentifier = kReuseIdentifier);
    std::string className() const override { return "XXHomeHomeCell"; }

    void buildLayout();
    // Keeps the entry and fills every view from it; a picture that arrives
    // for an entry the cell no longer shows is dropped.
    void setData(std::shared_ptr<XXHomeObj> data);
    const std::shared_ptr<XXHomeObj>& data() const { return _data; }

private:
    std::shared_ptr<ui::UIButton> _headBtn;
    std::shared_ptr<ui::UILabel> _nameLabel;
    std::shared_ptr<ui::UIImageView> _bgImageView;
    std::shared_ptr<ui::UILabel> _idLabel;
    std::shared_ptr<ui::UILabel> _numberOfPersionLabel;
    std::shared_ptr<ui::UILabel> _contentLabel;
    std::shared_ptr<XXHomeObj> _data;
    // Last, so it goes first: what the cell asked reaches it while it lives.
    platform::CallbackScope m_scope;
};
