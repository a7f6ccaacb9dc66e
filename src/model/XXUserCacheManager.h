// The front through which screens and the web API keep user profiles (in the
// local store) and the logged-in user's follow list (saved in the user
// defaults under "FOCUS_LIST_" and his id). One process-wide instance; the
// screens and the web API's completion blocks call it on the main thread, and
// the follow-state reply is handled there.
#pragma once

#include "platform/CallbackScope.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class VMUserItem;

class XXUserCacheManager {
public:
    // Created on first use; a logged-in user who holds no follow list yet
    // gets the one saved for him.
    static XXUserCacheManager& instance();

    // Whether one user follows another, asked of the external list service:
    // the reply gets the service's result code (0 success, -1 when the request
    // failed) and its content, whose truth is the follow state. The web API
    // layer installs it; until then every question fails.
    using IsFollowReply = std::function<void(int32_t ret, const nlohmann::json& con)>;
    using IsFollowRequest = std::function<void(int64_t userId, int64_t otherUserId, IsFollowReply reply)>;
    void setIsFollowRequest(IsFollowRequest request);

    // Profiles in the local store; nothing while the store cannot be opened.
    void updateUser(const std::shared_ptr<VMUserItem>& user);
    // Every profile of a list reply, written together.
    void updateInfoWithUserArray(const std::vector<std::shared_ptr<VMUserItem>>& users);
    std::shared_ptr<VMUserItem> getLocalUserID(int64_t userId);
    std::vector<std::shared_ptr<VMUserItem>> getUserArrayWithIDs(const std::vector<int64_t>& ids);
    // One user per id, in order: the stored one, or a stand-in named by the
    // id's digits.
    std::vector<std::shared_ptr<VMUserItem>> getUsersList(const std::vector<int64_t>& ids);

    // The ids the logged-in user follows (focusIDArray of the logged-in user
    // item), in the order they were added; none before his list is loaded.
    std::vector<int64_t> focusIDs();
    std::vector<std::shared_ptr<VMUserItem>> fucosUsers();
    bool isFocusWithID(int64_t userId);
    bool isFocus(const VMUserItem& user);
    // Answers the cached state at once, then asks the list service; the
    // answer (or, when the request fails, the cached state) becomes the cached
    // state, is saved, and reaches the callback on the main thread with the
    // stored profile of the user (null when none is stored).
    using FocusCallBack = std::function<void(bool following, std::shared_ptr<VMUserItem> user)>;
    bool isFocusWithIDCallBack(int64_t userId, FocusCallBack callBack);
    // Adds the id once when following, removes it when not; then saves.
    void updateUserID(int64_t userId, bool isFocus);
    // The same for each id of the list, saved once.
    void updateUserIDArrays(const std::vector<int64_t>& userIds, bool isFocus);

    // "FOCUS_LIST_" and the logged-in user's id (0 without one).
    std::string focusListKey();
    void saveFocusList();
    // The logged-in user's follow list becomes the one saved under his id, or
    // an empty one. The web API calls it after every login.
    void updateFocusListFromLocal();

    XXUserCacheManager(const XXUserCacheManager&) = delete;
    XXUserCacheManager& operator=(const XXUserCacheManager&) = delete;

private:
    XXUserCacheManager();

    // No answer (a failed question) leaves the cache as it is when it comes.
    void finishFocusQuestion(int64_t userId, std::optional<bool> answer, const FocusCallBack& callBack);

    std::mutex m_lock; // the request
    IsFollowRequest m_isFollowRequest;
    // An answer is the logged-in user's follow list: it ends with the
    // session it was asked in, and with the manager.
    platform::CallbackScope m_scope;
};
