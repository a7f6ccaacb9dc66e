#include "model/XXUserCacheManager.h"

#include "foundation/VMNSNULLCategory.h"
#include "model/ModelContext.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMUserItem.h"
#include "model/XXUserDBManager.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/UserDefaults.h"

#include <algorithm>

XXUserCacheManager& XXUserCacheManager::instance()
{
    static XXUserCacheManager shared;
    return shared;
}

XXUserCacheManager::XXUserCacheManager()
{
    // First use may come long after the login, in the middle of a call that
    // has just handed the user his list (a profile edit carries the one of
    // the user it replaces, not yet saved under his id): a list already in
    // memory is newer than the saved one and stays.
    auto user = model::loggedInUser();
    if (user && !user->focusIDArray())
        updateFocusListFromLocal();
}

void XXUserCacheManager::setIsFollowRequest(IsFollowRequest request)
{
    std::lock_guard lock(m_lock);
    m_isFollowRequest = std::move(request);
}

void XXUserCacheManager::updateUser(const std::shared_ptr<VMUserItem>& user)
{
    if (auto* store = XXUserDBManager::instance())
        store->updateUser(user);
}

void XXUserCacheManager::updateInfoWithUserArray(const std::vector<std::shared_ptr<VMUserItem>>& users)
{
    if (auto* store = XXUserDBManager::instance())
        store->updateUsers(users);
}

std::shared_ptr<VMUserItem> XXUserCacheManager::getLocalUserID(int64_t userId)
{
    auto* store = XXUserDBManager::instance();
    return store ? store->findUserById(userId) : nullptr;
}

std::vector<std::shared_ptr<VMUserItem>> XXUserCacheManager::getUserArrayWithIDs(const std::vector<int64_t>& ids)
{
    auto* store = XXUserDBManager::instance();
    return store ? store->findUsersByIDArray(ids) : std::vector<std::shared_ptr<VMUserItem>>();
}

std::vector<std::shared_ptr<VMUserItem>> XXUserCacheManager::getUsersList(const std::vector<int64_t>& ids)
{
    std::vector<std::shared_ptr<VMUserItem>> users;
    users.reserve(ids.size());
    for (int64_t userId : ids) {
        auto user = getLocalUserID(userId);
        if (!user) {
            user = std::make_shared<VMUserItem>();
            user->ID = userId;
            user->setName(std::to_string(userId));
            user->setPhoneNum(0);
            user->sexType = 0;
        }
        users.push_back(std::move(user));
    }
    return users;
}

std::vector<int64_t> XXUserCacheManager::focusIDs()
{
    auto user = model::loggedInUser();
    return user ? user->focusIDArray().value_or(std::vector<int64_t>()) : std::vector<int64_t>();
}

std::vector<std::shared_ptr<VMUserItem>> XXUserCacheManager::fucosUsers()
{
    return getUsersList(focusIDs());
}

bool XXUserCacheManager::isFocusWithID(int64_t userId)
{
    auto ids = focusIDs();
    return std::find(ids.begin(), ids.end(), userId) != ids.end();
}

bool XXUserCacheManager::isFocus(const VMUserItem& user)
{
    return isFocusWithID(user.ID);
}

bool XXUserCacheManager::isFocusWithIDCallBack(int64_t userId, FocusCallBack callBack)
{
    const bool cached = isFocusWithID(userId);
    const int64_t ownId = model::loggedInUserId().value_or(0);
    IsFollowRequest request;
    {
        std::lock_guard lock(m_lock);
        request = m_isFollowRequest;
    }
    // A failed question keeps the state the cache holds when the answer comes,
    // not the one it held when asked: a follow made meanwhile stays.
    auto reply = [this, userId, callBack = std::move(callBack)](int32_t ret, const nlohmann::json& con) {
        std::optional<bool> state;
        if (ret == 0)
            state = VMNSNULLCategory::boolValue(con);
        if (platform::isMainThread()) {
            finishFocusQuestion(userId, state, callBack);
        } else {
            platform::MainLoop::main().post(
                m_scope.bind([this, userId, state, callBack] { finishFocusQuestion(userId, state, callBack); }));
        }
    };
    if (request) {
        request(ownId, userId, std::move(reply));
    } else {
        // No list service to ask: the question fails, after this answer.
        platform::MainLoop::main().post(m_scope.bind([reply = std::move(reply)] { reply(-1, nlohmann::json()); }));
    }
    return cached;
}

void XXUserCacheManager::finishFocusQuestion(int64_t userId, std::optional<bool> answer, const FocusCallBack& callBack)
{
    if (answer)
        updateUserID(userId, *answer);
    const bool state = answer.value_or(isFocusWithID(userId));
    if (callBack)
        callBack(state, getLocalUserID(userId));
}

void XXUserCacheManager::updateUserID(int64_t userId, bool isFocus)
{
    updateUserIDArrays({userId}, isFocus);
}

void XXUserCacheManager::updateUserIDArrays(const std::vector<int64_t>& userIds, bool isFocus)
{
    auto user = model::loggedInUser();
    if (!user)
        return;
    if (auto ids = user->focusIDArray()) {
        for (int64_t userId : userIds) {
            auto found = std::find(ids->begin(), ids->end(), userId);
            if (isFocus && found == ids->end())
                ids->push_back(userId);
            else if (!isFocus && found != ids->end())
                ids->erase(found);
        }
        user->setFocusIDArray(std::move(ids));
    }
    saveFocusList();
}

namespace {

std::string focusListKeyOf(const std::shared_ptr<VMCurrentUserItem>& user)
{
    return "FOCUS_LIST_" + std::to_string(user ? user->ID : 0);
}

} // namespace

std::string XXUserCacheManager::focusListKey()
{
    return focusListKeyOf(model::loggedInUser());
}

void XXUserCacheManager::saveFocusList()
{
    auto user = model::loggedInUser();
    // A user item that never loaded its list has nothing to save, and must
    // not wipe the list saved for his id.
    auto ids = user ? user->focusIDArray() : std::nullopt;
    if (!ids)
        return;
    auto& defaults = platform::UserDefaults::standard();
    defaults.set(focusListKeyOf(user), nlohmann::json(*ids));
    if (!defaults.synchronize())
        VLOG_ERROR("The follow list could not be saved");
}

void XXUserCacheManager::updateFocusListFromLocal()
{
    auto user = model::loggedInUser();
    if (!user)
        return;
    std::vector<int64_t> ids;
    auto saved = platform::UserDefaults::standard().arrayForKey(focusListKeyOf(user));
    if (saved.is_array()) {
        for (const auto& value : saved) {
            // Only ids: anything else in the saved list is dropped.
            if (value.is_number_integer())
                ids.push_back(value.get<int64_t>());
        }
    }
    user->setFocusIDArray(std::move(ids));
}
