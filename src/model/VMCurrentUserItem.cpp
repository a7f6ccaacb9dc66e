/*
 * Holds the logged-in user's session: his login and balance, the room he is in, the room tree with
 * favourites, and the recent entries and loudspeaker lines. Changing the name or phone number runs
 * addSaveUserItem, which rewrites the saved account once a user name and password are known. Theme
 * nodes have to be turned into themeDic entries first, because the room lists that arrive later
 * are attached to a theme found there and dropped when it is missing. The current room, password,
 * recent entries, loudspeaker lines and followed ids are read and changed under locks; the theme
 * and favourite lists take none here, so calls that touch them must not overlap.
 */
#include "model/VMCurrentUserItem.h"
#include "platform/Json.h"

#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientDelegate.h"
#include "foundation/VMZORPSessionState.h"
#include "foundation/WQExtension.h"
#include "model/TextFormat.h"
#include "model/VMBaseMessageItem.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMHotUserItem.h"
#include "model/VMRecentItem.h"
#include "model/VMRoomItem.h"
#include "model/VMRoomThemeItem.h"
#include "platform/CredentialStore.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <limits>

namespace {

constexpr size_t kRecentEntryLimit = 15;
constexpr size_t kLoudSpeakLimit = 20;
// Names two stores at once: the credential entry with the passwords and the documents file with
// the other account details. Changing the text would leave both existing stores behind.
constexpr const char* kAccountList = "more_accountList";
constexpr const char* kRecentList = "path_recentList";

std::string idText(int64_t id)
{
    return std::to_string(id);
}

// The saved-accounts passwords: one credential entry holding account -> password.
nlohmann::json savedPasswords()
{
    auto text = platform::CredentialStore::standard().get(kAccountList);
    if (!text)
        return nlohmann::json::object();
    // Text that does not parse, or parses to something other than an object, counts as no
    // passwords, so callers can index the result by account without checking its type.
    auto value = platform::parseJson(*text);
    return value && value->is_object() ? std::move(*value) : nlohmann::json::object();
}

// Replaces the whole credential entry. Start from savedPasswords() and change that object, or the
// passwords of the other accounts are lost. A failed write is only logged; the caller is not told.
void storeSavedPasswords(const nlohmann::json& passwords)
{
    if (!platform::CredentialStore::standard().set(kAccountList, passwords.dump()))
        VLOG_ERROR("the saved-accounts passwords could not be stored");
}

// The theme named by the "id" attribute of the first element of a part.
std::string themeKeyOf(const std::vector<platform::XmlNode>& part)
{
    if (part.empty())
        return {};
    // The attribute goes through a number and back to text so that it is spelled like the keys
    // idText makes from nodeID. An empty part gives an empty key, which idText never produces, so
    // the look-up finds nothing.
    return idText(VMNSNULLCategory::longLongValue(nlohmann::json(part.front().attribute("id"))));
}

} // namespace

VMCurrentUserItem::VMCurrentUserItem()
{
    hostIP = VMUitily::defaultUitily().deviceIPAdress();
    // A logged-in user is neither a guest nor known to have a camera until the
    // login says so.
    isGuest = false;
    hasCamera = false;
}

VMCurrentUserItem::~VMCurrentUserItem() = default;

// --- Login and room -------------------------------------------------------------

void VMCurrentUserItem::setName(std::string name)
{
    // The base class takes the value first, because addSaveUserItem reads it back through name()
    // when it builds the saved entry.
    VMUserItem::setName(std::move(name));
    addSaveUserItem();
}

void VMCurrentUserItem::setPhoneNum(int32_t phoneNum)
{
    VMUserItem::setPhoneNum(phoneNum);
    addSaveUserItem();
}

// Hands out a shared owner, not a bare pointer: the room stays alive for the caller even if
// setCurrentRoomItem replaces it a moment later. Keep the result in a local instead of asking
// twice, since two calls may return different rooms.
std::shared_ptr<VMCurrentRoomItem> VMCurrentUserItem::currentRoomItem() const
{
    std::lock_guard lock(m_lock);
    return m_currentRoomItem;
}

void VMCurrentUserItem::setCurrentRoomItem(std::shared_ptr<VMCurrentRoomItem> room)
{
    std::shared_ptr<VMCurrentRoomItem> previous;
    {
        std::lock_guard lock(m_lock);
        previous = std::exchange(m_currentRoomItem, std::move(room));
    }
    // The old room (and all its lists) goes outside the lock.
}

void VMCurrentUserItem::setUpCurrentRoomItemWithRoomItem(const VMRoomItem& room)
{
    // A new object is built for each entry, even into the same room, so no list of the previous
    // visit carries over.
    setCurrentRoomItem(std::make_shared<VMCurrentRoomItem>(room));
}

void VMCurrentUserItem::setCurrentRoomValuesWithDic(const nlohmann::json& dic)
{
    if (auto room = currentRoomItem())
        room->setValueWithDic(dic);
}

// Leaves the room and resets what is reset with it, the power and the speaking limit. Login,
// balance, themes and favourites are not touched.
void VMCurrentUserItem::clearData()
{
    setCurrentRoomItem(nullptr);
    power = 0;
    isLimitSpeak = false;
}

// Credits only a positive amount meant for this user. Returns false, with the balance unchanged
// and no notification, for another user's id, an amount of zero or less, or a sum that would not
// fit.
bool VMCurrentUserItem::addBalanceValue(int64_t amount, int64_t userId)
{
    if (amount <= 0 || userId != ID)
        return false;
    int64_t balance = m_userBalance.load();
    do {
        // Subtracting from the maximum keeps the test itself from overflowing, as amount is
        // positive here. With an amount of 10, a balance of max - 10 still passes and max - 9 is
        // refused.
        if (balance > std::numeric_limits<int64_t>::max() - amount) {
            VLOG_WARN("balance credit of %lld refused: it would overflow the balance", static_cast<long long>(amount));
            return false;
        }
    } while (!m_userBalance.compare_exchange_weak(balance, balance + amount));
    platform::NotificationCenter::defaultCenter().postOnMain("BalanceChange");
    return true;
}

void VMCurrentUserItem::postBalanceChange()
{
    platform::NotificationCenter::defaultCenter().post("BalanceChange");
}

void VMCurrentUserItem::setValuesWithBalanceValue(int32_t balance)
{
    setUserBalance(balance);
}

void VMCurrentUserItem::setValuesWithServiceType(int32_t type, int32_t level)
{
    if (type == 1)
        vipLevel = level;
    else if (type == 2)
        peerLevel = level;
}

void VMCurrentUserItem::changePasswordSuc()
{
    // Takes the pending password and empties it in one step. nnewPassword must hold the accepted
    // password by now, and it has to become the current one before the save, which reads
    // password().
    setPassword(std::exchange(nnewPassword, std::string()));
    saveCurrentUserLogIn();
}

void VMCurrentUserItem::addPurchaseValueWithList(const nlohmann::json& records)
{
    if (!records.is_array() || records.empty())
        return;
    // The time and month come from the last record of this batch; an empty batch returned above
    // and leaves the earlier values. Records are appended, so successive batches add up in
    // purchaseList.
    const auto& last = records.back();
    rechargePay_time = VMNSNULLCategory::stringValue(WQExtension::objectForKey(last, "pay_time"));
    rechargeListMonth = VMNSNULLCategory::stringValue(WQExtension::objectForKey(last, "month"));
    for (const auto& record : records)
        purchaseList.push_back(record);
}

std::string VMCurrentUserItem::password() const
{
    std::lock_guard lock(m_lock);
    return m_password;
}

void VMCurrentUserItem::setPassword(std::string password)
{
    std::lock_guard lock(m_lock);
    m_password = std::move(password);
}

// --- Saved login ------------------------------------------------------------------

void VMCurrentUserItem::saveCurrentUserLogIn()
{
    // Guests leave no saved login. For others an empty user name or password is skipped, so it
    // does not overwrite what an earlier login stored.
    if (isGuest)
        return;
    auto& defaults = platform::UserDefaults::standard();
    if (!userName.empty())
        defaults.set("UDID", userName);
    if (const auto secret = password(); !secret.empty()) {
        if (!platform::CredentialStore::standard().set("Password", secret))
            VLOG_ERROR("the login password could not be stored");
    }
    addSaveUserItem();
    defaults.synchronize();
}

void VMCurrentUserItem::saveCurrentUserWeiboLogIn()
{
    auto& defaults = platform::UserDefaults::standard();
    if (!defaults.boolForKey("saveUserInfo") || isGuest)
        return;
    if (!weiboUserName.empty())
        defaults.set("weiboUserName", weiboUserName);
    // The empty test comes first, so a missing password neither replaces the stored one nor logs
    // an error.
    if (!weiboPassword.empty() && !platform::CredentialStore::standard().set("weiboPassword", weiboPassword))
        VLOG_ERROR("the Weibo password could not be stored");
    defaults.synchronize();
}

// Saves the account under its current userName and removes entries of the same user id stored
// under other names. Example: user 7 saved as "a" now logs in as "b"; the entry "a" and its
// password go, and "b" is written. Without a user name or a password nothing is read or written.
void VMCurrentUserItem::addSaveUserItem()
{
    const auto secret = password();
    if (userName.empty() || secret.empty())
        return;
    const std::string displayName = name().empty() ? idText(ID) : name();

    auto& uitily = VMUitily::defaultUitily();
    auto list = uitily.localJsonWithFileName(kAccountList).value_or(nlohmann::json::object());
    if (!list.is_object())
        list = nlohmann::json::object();
    auto passwords = savedPasswords();
    // Each refresh of the profile sets the name and number again: a list
    // that does not change is not written again (each write syncs the disk).
    const auto listBefore = list;
    const auto passwordsBefore = passwords;

    // Once saved as a Weibo account, the entry stays one while its userName is the same. The old
    // flag must be read here, before the loop below collects that entry for removal.
    bool weibo = VMZORPSessionState::shared().userLoginType() == 1;
    if (auto it = list.find(userName); it != list.end())
        weibo = weibo || VMNSNULLCategory::boolValue(WQExtension::objectForKey(*it, "weibo"));

    // Names are collected first and erased afterwards, because erasing from the object while
    // walking it would invalidate the loop's iterator.
    std::vector<std::string> replaced;
    for (const auto& [account, entry] : list.items()) {
        if (VMNSNULLCategory::longLongValue(WQExtension::objectForKey(entry, "UserID")) != ID)
            continue;
        // A number not known yet is recovered from the saved entry before that entry is rewritten.
        // The base setter is called on purpose: this class's own setPhoneNum would call
        // addSaveUserItem again from inside itself.
        if (storedPhoneNum() < 1)
            VMUserItem::setPhoneNum(VMNSNULLCategory::intValue(WQExtension::objectForKey(entry, "photoNum")));
        replaced.push_back(VMNSNULLCategory::stringValue(WQExtension::objectForKey(entry, "UDID")));
    }
    for (const auto& account : replaced) {
        list.erase(account);
        passwords.erase(account);
    }

    list[userName] = {
        {"UDID", userName},
        {"Name", displayName},
        {"weibo", weibo},
        {"photoNum", storedPhoneNum()},
        {"UserID", ID},
    };
    passwords[userName] = secret;
    // An entry that was erased and put back with the same values compares equal to its earlier
    // copy, so only a real change reaches either store.
    if (passwords != passwordsBefore)
        storeSavedPasswords(passwords);
    if (list != listBefore)
        uitily.recodeListAtDocuments(list, kAccountList);
}

// Joins the two stores: each entry that is an object gets a "Password" from the credential entry,
// or an empty text when there is none. The result is for use in memory; writing it back as the
// account list would put the passwords into the documents file.
nlohmann::json VMCurrentUserItem::savedAccountList()
{
    auto list = VMUitily::defaultUitily().localJsonWithFileName(kAccountList).value_or(nlohmann::json::object());
    if (!list.is_object())
        return nlohmann::json::object();
    const auto passwords = savedPasswords();
    for (auto& [account, entry] : list.items()) {
        if (!entry.is_object())
            continue;
        auto it = passwords.find(account);
        entry["Password"] = it != passwords.end() && it->is_string() ? it->get<std::string>() : std::string();
    }
    return list;
}

// --- Room tree ----------------------------------------------------------------------

void VMCurrentUserItem::setThemeDicWithArray(std::vector<platform::XmlNode> themes)
{
    roomThemeList = std::move(themes);
    setThemeDicPart();
}

void VMCurrentUserItem::setThemeDicPart()
{
    const bool crack = VMUitily::defaultUitily().getVelmoraIsCrack();
    for (const auto& node : roomThemeList) {
        // Each pass builds new theme objects, and one with a known id replaces the earlier object
        // in themeDic. Nothing is copied over from the old object, and themes absent from the new
        // nodes are not removed here.
        auto theme = std::make_shared<VMRoomThemeItem>(node);
        if (!crack && theme->isHide) {
            isHasHidden = true;
            continue;
        }
        addRoomThemeItemAtThemeDic(std::move(theme));
    }
    refreshRoomThemeListView();
}

void VMCurrentUserItem::addRoomThemeItemAtThemeDic(std::shared_ptr<VMRoomThemeItem> theme)
{
    if (!theme)
        return;
    const auto key = idText(theme->nodeID);
    themeDic.insert_or_assign(key, std::move(theme));
}

void VMCurrentUserItem::refreshRoomThemeListView()
{
    // The theme list is public: whoever is logged in when it lands sees it.
    platform::MainLoop::main().post(platform::sessionFree([] {
        // The delegate is looked up when the task runs, not when it is posted, so one that was set
        // or cleared in between is respected.
        if (auto delegate = VMWebClientManager::defaultWebClient().delegate())
            delegate->OnRefreshThemeList();
    }));
}

void VMCurrentUserItem::setThemeRoomListWithArray(const std::vector<std::vector<platform::XmlNode>>& parts)
{
    // Expects three parts: the theme's element, its rooms and the picture data. Fewer parts, or a
    // theme not in themeDic, leave everything as it was.
    if (parts.size() < 3)
        return;
    auto it = themeDic.find(themeKeyOf(parts[0]));
    if (it == themeDic.end() || !it->second)
        return;
    it->second->setRoomListArrayPic(parts[2]);
    it->second->setRoomListArray(parts[1]);
}

void VMCurrentUserItem::setThemeRoomRecommendListWithArray(const std::vector<platform::XmlNode>& rooms,
    const std::string& themeId)
{
    // themeId is compared as it stands, so it must be the plain decimal text that idText gives for
    // the theme's nodeID.
    if (auto it = themeDic.find(themeId); it != themeDic.end() && it->second)
        it->second->setRoomListRecommentArray(rooms);
}

void VMCurrentUserItem::setThemeRoomListAnyamicInfoWithArray(const std::vector<std::vector<platform::XmlNode>>& parts)
{
    if (parts.size() < 2)
        return;
    if (auto it = themeDic.find(themeKeyOf(parts[0])); it != themeDic.end() && it->second)
        it->second->setRoomAnyamicInfoArray(parts[1]);
}

std::vector<std::string> VMCurrentUserItem::roomThemeIDList() const
{
    std::vector<std::shared_ptr<VMRoomThemeItem>> themes;
    for (const auto& [key, theme] : themeDic)
        if (theme)
            themes.push_back(theme);
    // Null themes were left out above because the comparison dereferences both sides. The stable
    // sort keeps themes of equal display order in the order themeDic yields them.
    std::stable_sort(themes.begin(), themes.end(),
        [](const auto& a, const auto& b) { return a->sortWithDispOrder(*b) < 0; });
    std::vector<std::string> ids;
    for (const auto& theme : themes)
        ids.push_back(idText(theme->nodeID));
    return ids;
}

// Walks every theme and then the hidden rooms without stopping at a hit, so the last match wins: a
// room that is also in hideRoomList is returned from there. Null when no list has the id.
std::shared_ptr<VMRoomItem> VMCurrentUserItem::roomItemWithRoomID(int64_t roomId) const
{
    std::shared_ptr<VMRoomItem> found;
    for (const auto& [key, theme] : themeDic) {
        if (!theme)
            continue;
        for (const auto& room : theme->roomList)
            if (room && room->ID == roomId)
                found = room;
    }
    for (const auto& room : hideRoomList)
        if (room && room->ID == roomId)
            found = room;
    return found;
}

void VMCurrentUserItem::setRecommentRoomListWithList(const nlohmann::json& list)
{
    if (!list.is_array()) {
        VLOG_WARN("错误信息，获取到的推荐房间列表不是NSArray class-%s", list.type_name());
        return;
    }
    for (const auto& element : list) {
        if (!element.is_object() || element.empty()) {
            VLOG_WARN("错误信息，获取到的推荐房间item不是NSDictionary class-%s", element.type_name());
            continue;
        }
        const int64_t roomId = VMNSNULLCategory::longLongValue(WQExtension::objectForKey(element, "id"));
        if (roomId <= 0)
            continue;
        // A room already in the tree is shared, not copied, so both lists show the same object;
        // only an unknown id gets a new item with just id and name. Results are appended to
        // recommentRoomList, which is not cleared here.
        auto room = roomItemWithRoomID(roomId);
        if (!room)
            room = std::make_shared<VMRoomItem>(roomId,
                VMNSNULLCategory::stringValue(WQExtension::objectForKey(element, "name")));
        recommentRoomList.push_back(std::move(room));
    }
}

// --- Favourites and recent entries ------------------------------------------------

bool VMCurrentUserItem::isSaveRoomWithRoomID(int64_t roomId) const
{
    // Each favourite is an object whose single key is the room id: room 105 called "Jazz" is
    // stored as {"105": "Jazz"}. The search is therefore for the key, not for a value.
    const auto key = idText(roomId);
    return std::any_of(saveRoomList.begin(), saveRoomList.end(),
        [&](const nlohmann::json& entry) { return entry.is_object() && entry.contains(key); });
}

void VMCurrentUserItem::addStoreRoom(int64_t roomId, const std::string& roomName)
{
    // Once the room list has loaded, an id that is not in it is refused. Before that the id cannot
    // be checked and is accepted.
    if (roomListLoaded && !roomItemWithRoomID(roomId))
        return;
    if (isSaveRoomWithRoomID(roomId))
        return;
    saveRoomList.insert(saveRoomList.begin(), nlohmann::json {{idText(roomId), roomName}});
}

void VMCurrentUserItem::removeStoreRoom(int64_t roomId)
{
    const auto key = idText(roomId);
    std::erase_if(saveRoomList, [&](const nlohmann::json& entry) { return entry.is_object() && entry.contains(key); });
}

bool VMCurrentUserItem::isAnchorsWithID(int64_t anchorId) const
{
    return std::any_of(saveAnchorsList.begin(), saveAnchorsList.end(),
        [&](const auto& anchor) { return anchor && anchor->ID == anchorId; });
}

void VMCurrentUserItem::addStoreAnchors(std::shared_ptr<VMHotUserItem> anchor)
{
    // An anchor already in the list keeps his place and his stored object; a new one goes to the
    // front.
    if (!anchor || isAnchorsWithID(anchor->ID))
        return;
    saveAnchorsList.insert(saveAnchorsList.begin(), std::move(anchor));
}

void VMCurrentUserItem::removeStoreAnchors(int64_t anchorId)
{
    std::erase_if(saveAnchorsList, [&](const auto& anchor) { return anchor && anchor->ID == anchorId; });
}

// Callers hold m_recentLock. The archive is read on first use only: a missing one becomes an empty
// list, which counts as restored and is not looked for again.
void VMCurrentUserItem::restoreRecentEnterListLocked()
{
    if (!m_recentEnterList)
        m_recentEnterList = VMUitily::defaultUitily().localListWithFileName<VMRecentItem>(kRecentList)
                                .value_or(std::vector<std::shared_ptr<VMRecentItem>>());
}

std::shared_ptr<VMRecentItem> VMCurrentUserItem::recentItemWithID(int64_t id)
{
    std::lock_guard lock(m_recentLock);
    restoreRecentEnterListLocked();
    for (const auto& entry : *m_recentEnterList)
        if (entry && entry->ID == id)
            return entry;
    return nullptr;
}

void VMCurrentUserItem::addRecentLists(std::shared_ptr<VMRecentItem> entry)
{
    if (!entry)
        return;
    // The archive is written under the list's lock, so writes land in the order the list changed.
    std::lock_guard lock(m_recentLock);
    restoreRecentEnterListLocked();
    auto& list = *m_recentEnterList;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e && e->ID == entry->ID; });
    // Moves the known entry to the front and keeps the order of the rest: with C found in [A, B,
    // C] the list becomes [C, A, B]. The stored object stays and the one passed in is dropped.
    if (it != list.end())
        std::rotate(list.begin(), it, it + 1);
    else
        list.insert(list.begin(), std::move(entry));
    // One call adds at most one entry, so a single removal from the end takes the list from 16
    // back to 15.
    if (list.size() > kRecentEntryLimit)
        list.pop_back();
    VMUitily::defaultUitily().recodeListAtDocuments(list, kRecentList);
}

std::vector<std::shared_ptr<VMRecentItem>> VMCurrentUserItem::recentEnterListCopy()
{
    std::lock_guard lock(m_recentLock);
    restoreRecentEnterListLocked();
    // The vector is copied but its entries are shared with the stored list, so a change to an
    // entry shows in both.
    return *m_recentEnterList;
}

// --- Loudspeaker and follows ----------------------------------------------------------

void VMCurrentUserItem::addLoudSpeakItemList(std::shared_ptr<VMBaseMessageItem> message)
{
    std::lock_guard lock(m_loudSpeakLock);
    m_loudSpeakItemList.push_back(std::move(message));
    // Lines are kept oldest first, so the 21st pushes out the one at the front.
    while (m_loudSpeakItemList.size() > kLoudSpeakLimit)
        m_loudSpeakItemList.erase(m_loudSpeakItemList.begin());
}

std::vector<std::shared_ptr<VMBaseMessageItem>> VMCurrentUserItem::loudSpeakItemListCopy()
{
    std::lock_guard lock(m_loudSpeakLock);
    return m_loudSpeakItemList;
}

// Returns a copy taken under the lock. No value and an empty list are different answers, so
// callers should test for a value before walking the ids.
std::optional<std::vector<int64_t>> VMCurrentUserItem::focusIDArray() const
{
    std::lock_guard lock(m_focusLock);
    return m_focusIDArray;
}

void VMCurrentUserItem::setFocusIDArray(std::optional<std::vector<int64_t>> ids)
{
    std::lock_guard lock(m_focusLock);
    m_focusIDArray = std::move(ids);
}
