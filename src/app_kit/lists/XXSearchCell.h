// The row of every plain list of people: the user search, the fans and
// follow lists, the followed users and the collected rooms. Filled from a
// user it shows his head, name and fan count and a follow button that
// follows or unfollows him at once (the count and look change before the
// service answers; a refusal turns them back to what the follow cache then
// holds, with a toast). Filled from a room entry it shows the room's
// audience and "已收藏". A screen may take over the unfollow and uncollect
// taps as its un_focus_delegate. Main thread only.
#pragma once

#include "app_kit/lists/un_focus_delegate.h"
#include "model/VMUserItem.h"
#include "model/XXHomeObj.h"
#include "platform/CallbackScope.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"
#include "web_api/NSObjectXX.h"

#include <memory>

class XXSearchCell : public ui::UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "SEARCH";
    static constexpr double kHeadLeft = 16;
    static constexpr double kHeadSize = 36;
    static constexpr double kLabelGap = 12;
    static constexpr double kFocusWidth = 53;
    static constexpr double kFocusHeight = 25;
    static constexpr double kFocusTop = 16;
    static constexpr double kFocusRight = 16;

    explicit XXSearchCell(std::string reuseIdentifier = kReuseIdentifier);
    std::string className() const override { return "XXSearchCell"; }

    // Made on first use; every call gives it the look of the current follow state.
    const std::shared_ptr<ui::UIButton>& focusBtn();
    void setFocusBtn(std::shared_ptr<ui::UIButton> button);
    // The room entry's look ("已收藏").
    void roomFollowButton();

    // Shows the user and asks for his fan count; only an answer that comes
    // while the cell still shows him lands.
    void makeDataWithUser(std::shared_ptr<VMUserItem> user);
    void makeDataWithHomeObj(std::shared_ptr<XXHomeObj> obj);
    // The follow button's action.
    void doFocus();

    std::weak_ptr<un_focus_delegate> unfocusDelegate() const { return _unfocusDelegate; }
    void setUnfocusDelegate(std::weak_ptr<un_focus_delegate> delegate) { _unfocusDelegate = std::move(delegate); }

    const std::shared_ptr<VMUserItem>& user() const { return _user; }
    const std::shared_ptr<XXHomeObj>& obj() const { return _obj; }
    NSObjectXX& webApi() { return m_webApi; }

    void layoutSubviews() override;

private:
    void buildLayout();
    void showFans();

    std::shared_ptr<ui::UIButton> _headButton;
    std::shared_ptr<ui::UILabel> _nameLabel;
    std::shared_ptr<ui::UILabel> _fansLabel;
    std::shared_ptr<ui::UIView> _line;
    std::shared_ptr<ui::UIButton> _focusBtn;
    bool _isFocus = false;
    std::shared_ptr<VMUserItem> _user;
    std::shared_ptr<XXHomeObj> _obj;
    int32_t _iFans = 0;
    std::weak_ptr<un_focus_delegate> _unfocusDelegate;
    NSObjectXX m_webApi;
    // Last, so it goes first: the answers the row asked for reach it while it lives.
    platform::CallbackScope m_scope;
};
