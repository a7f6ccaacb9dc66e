// What the lists of followed users do alike: asking the follow list afresh;
// with a user row, its cell, whose button tells the screen to ask before
// unfollowing; the sheet that asks; the user card a tap opens; and the
// unfollow itself, shown at once from the follow cache and shown again, with
// the reason, when the service refuses. `refresh` is the
// screen's own way of rebuilding its rows from the cache; the replies, bound
// through the screen, call it only until the screen goes. Main thread only.
#pragma once

#include "app_kit/UIViewControllerHUD.h"
#include "app_kit/UserCardOpener.h"
#include "app_kit/alerts/XXAlertCenter.h"
#include "app_kit/lists/XXSearchCell.h"
#include "app_kit/lists/un_focus_delegate.h"
#include "foundation/UIScrollViewWQExtension.h"
#include "model/VMUserItem.h"
#include "model/XXUserCacheManager.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UITableView.h"
#include "user_center/LoggedInUser.h"
#include "user_center/SheetActions.h"
#include "web_api/NSObjectXX.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace FollowedUserRows {

inline constexpr const char* kUnfollowFailedText = "取消关注失败";
// A list without paging asks the details of every followed user at once.
inline constexpr size_t kEveryFollowed = std::numeric_limits<size_t>::max();

// The users followed, asked afresh: an empty answer shows the no-follow
// picture on `table`, else the details of the first `most` of them are asked
// and `refresh` rebuilds the rows once they came. Bound to the screen.
template <class Screen>
void askFollowList(Screen& screen, NSObjectXX& webApi, ui::UITableView& table, size_t most, void (Screen::*refresh)())
{
    webApi.getFollowList(logged_in_user::myId(), screen.bind([&screen, &webApi, &table, most, refresh](
                                                                 bool success, const nlohmann::json&) {
        if (!success)
            return;
        // The reply comes before the web API stores its ids: these are the
        // ids the cache held when it came.
        auto followed = XXUserCacheManager::instance().focusIDs();
        if (followed.empty()) {
            WQExtension::zovuNoFocusResult(table, true, "", "noFocusIcon");
            return;
        }
        followed.resize(std::min(followed.size(), most));
        webApi.GetMutiUserInfo(followed, screen.bind([&screen, refresh](bool success, const nlohmann::json&) {
            if (success)
                (screen.*refresh)();
        }));
    }));
}

template <class Screen>
std::shared_ptr<XXSearchCell> cell(Screen& screen, ui::UITableView& table, double rowHeight)
{
    auto cell = std::dynamic_pointer_cast<XXSearchCell>(table.dequeueReusableCell(XXSearchCell::kReuseIdentifier));
    if (!cell) {
        cell = ui::make<XXSearchCell>();
        cell->setUnfocusDelegate(
            std::shared_ptr<un_focus_delegate>(screen.shared_from_this(), static_cast<un_focus_delegate*>(&screen)));
    }
    cell->setFrame(ui::Rect(0, 0, table.bounds().width(), rowHeight));
    return cell;
}

// The bottom sheet over the screen: one button unfollows, the other closes it.
template <class Screen>
void askBeforeUnfollow(Screen& screen, void (Screen::*unfollow)(ui::UIButton&), void (Screen::*dismiss)(ui::UIButton&))
{
    XXAlertCenter::zovuFocusAlertWithTarget(SheetActions::action(screen, unfollow), SheetActions::action(screen, dismiss),
                                            &screen);
}

template <class Screen>
void openCard(Screen& screen, NSObjectXX& webApi, std::shared_ptr<VMUserItem> user, void (Screen::*refresh)())
{
    UserCardOpener::Card card;
    card.parentController = &screen;
    card.noFollowEnable = true;
    card.item = user;
    card.onFollowChange = screen.bind([&screen, refresh](bool) { (screen.*refresh)(); });
    UserCardOpener::open(card);
    // The web API keeps the fetched profile in the local store.
    webApi.GetUserInfo(user->ID, {});
}

template <class Screen>
void unfollow(Screen& screen, NSObjectXX& webApi, std::shared_ptr<VMUserItem> user, void (Screen::*refresh)())
{
    if (user) {
        // The follow cache changes before the request goes out and back again
        // when the service refuses: the rows then follow it, with the reason.
        webApi.follow(user->ID, false, screen.bind([&screen, refresh](int64_t ret, const std::string& message) {
            if (ret == 0)
                return;
            (screen.*refresh)();
            HUD::zovuToast(screen, message.empty() ? kUnfollowFailedText : message);
        }));
    }
    (screen.*refresh)();
}

} // namespace FollowedUserRows
