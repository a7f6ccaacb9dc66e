// What a list screen that owns XXSearchCell rows takes over from them: the
// two destructive taps (unfollowing a user, removing a collected room), so
// that it can ask first. The cell holds its delegate without owning it.
// Main thread only.
#pragma once

#include <memory>

class VMUserItem;
class XXHomeObj;

class un_focus_delegate {
public:
    virtual ~un_focus_delegate() = default;
    // "已关注" tapped on a followed user; the delegate decides about the unfollow.
    virtual void onNoFocusWithUser(const std::shared_ptr<VMUserItem>& user) = 0;
    // "已收藏" tapped on a collected room; a delegate that does not override it
    // lets the tap do nothing.
    virtual void onNoFollowHome(const std::shared_ptr<XXHomeObj>& room) {}
};
