// The logged-in user: a user item with the balance and credentials of his
// login, the room he is in, the room tree of the room lists, his favourites,
// recent entries, follows and a few limits and records. One at a time, held by
// the web API core. The room service enters and leaves rooms, adds to the
// balance and records recent entries from the kernel thread; its data queue adds
// loudspeaker lines; everything else runs on the main thread. Those cross-thread
// members sit behind locked or atomic accessors; the rest are plain fields.
// Passwords are kept in the credential store, never in the settings or archives.
#pragma once

#include "foundation/VMWebClientManager.h"
#include "model/VMUserItem.h"
#include "platform/XPath.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class VMBaseMessageItem;
class VMCurrentRoomItem;
class VMHotUserItem;
class VMRecentItem;
class VMRoomItem;
class VMRoomThemeItem;

class VMCurrentUserItem : public VMUserItem, public VMCurrentUserLink {
public:
    VMCurrentUserItem();
    ~VMCurrentUserItem() override;

    // --- Login and room ------------------------------------------------------
    // Both also update the saved-accounts entry.
    void setName(std::string name) override;
    void setPhoneNum(int32_t phoneNum) override;

    // The room the user is in; nullptr outside rooms. Replaced as a whole.
    std::shared_ptr<VMCurrentRoomItem> currentRoomItem() const;
    void setCurrentRoomItem(std::shared_ptr<VMCurrentRoomItem> room);
    // A fresh current room for the room being entered; the previous one is released.
    void setUpCurrentRoomItemWithRoomItem(const VMRoomItem& room);
    void setCurrentRoomValuesWithDic(const nlohmann::json& dic);
    // Leaving the room: no room, no power, not muted.
    void clearData();

    int64_t userBalance() const { return m_userBalance.load(); }
    void setUserBalance(int64_t balance) { m_userBalance.store(balance); }
    // A positive amount for this user: added, and "BalanceChange" on the main
    // thread. An amount that would carry the balance past the 64-bit range is
    // refused whole (false), so a forged credit never wraps it negative.
    bool addBalanceValue(int64_t amount, int64_t userId);
    // "BalanceChange" on the calling thread.
    void postBalanceChange();
    void setValuesWithBalanceValue(int32_t balance);
    // Type 1 the VIP level, type 2 the peerage level.
    void setValuesWithServiceType(int32_t type, int32_t level);
    void changePasswordSuc();
    // Recharge records; the last one gives the month and pay time of the next page.
    void addPurchaseValueWithList(const nlohmann::json& records);

    std::string password() const override;
    void setPassword(std::string password);

    int32_t pushIndex() const { return m_pushIndex.load(); }
    void setPushIndex(int32_t index) { m_pushIndex.store(index); }

    // --- Saved login ------------------------------------------------------------
    // Account name to the settings ("UDID"), password to the credential store
    // ("Password"), and the saved-accounts entry.
    void saveCurrentUserLogIn() override;
    // Only while saving logins is on: "weiboUserName" to the settings,
    // "weiboPassword" to the credential store.
    void saveCurrentUserWeiboLogIn();
    // Updates this account's entry in the saved-accounts list "more_accountList".
    void addSaveUserItem();
    // The saved-accounts list as the login screens read it: account name to
    // {"UDID", "Password", "Name", "weibo", "photoNum", "UserID"}, the password
    // taken from the credential store ("" once saving was turned off).
    static nlohmann::json savedAccountList();

    // --- Room tree ----------------------------------------------------------------
    void setThemeDicWithArray(std::vector<platform::XmlNode> themes);
    void setThemeDicPart();
    void addRoomThemeItemAtThemeDic(std::shared_ptr<VMRoomThemeItem> theme);
    void refreshRoomThemeListView();
    // parts[0]'s first element names the theme, parts[1] the rooms, parts[2] their pictures.
    void setThemeRoomListWithArray(const std::vector<std::vector<platform::XmlNode>>& parts);
    void setThemeRoomRecommendListWithArray(const std::vector<platform::XmlNode>& rooms, const std::string& themeId);
    // parts[0]'s first element names the theme, parts[1] the dynamic information.
    void setThemeRoomListAnyamicInfoWithArray(const std::vector<std::vector<platform::XmlNode>>& parts);
    std::vector<std::string> roomThemeIDList() const;
    std::shared_ptr<VMRoomItem> roomItemWithRoomID(int64_t roomId) const;
    void setRecommentRoomListWithList(const nlohmann::json& list);

    // --- Favourites and recent entries ------------------------------------------
    bool isSaveRoomWithRoomID(int64_t roomId) const;
    void addStoreRoom(int64_t roomId, const std::string& roomName);
    void removeStoreRoom(int64_t roomId);
    bool isAnchorsWithID(int64_t anchorId) const;
    void addStoreAnchors(std::shared_ptr<VMHotUserItem> anchor);
    void removeStoreAnchors(int64_t anchorId);
    std::shared_ptr<VMRecentItem> recentItemWithID(int64_t id);
    // Front of the recent entries (at most 15), archived as "path_recentList".
    void addRecentLists(std::shared_ptr<VMRecentItem> entry);
    std::vector<std::shared_ptr<VMRecentItem>> recentEnterListCopy();

    // --- Loudspeaker and follows ------------------------------------------------------
    // The newest 20 loudspeaker messages.
    void addLoudSpeakItemList(std::shared_ptr<VMBaseMessageItem> message);
    std::vector<std::shared_ptr<VMBaseMessageItem>> loudSpeakItemListCopy();
    // The ids the user follows; nothing until loaded.
    std::optional<std::vector<int64_t>> focusIDArray() const;
    void setFocusIDArray(std::optional<std::vector<int64_t>> ids);

    std::string nnewPassword;
    std::map<std::string, std::shared_ptr<VMRoomThemeItem>> themeDic;   // node id text -> theme
    std::vector<std::shared_ptr<VMRoomItem>> hideRoomList;
    bool roomListLoaded = false;
    std::vector<nlohmann::json> saveRoomList;                            // {"<room id>": name}, newest first
    std::vector<std::shared_ptr<VMRoomItem>> recentEnterRoomList;
    std::vector<std::shared_ptr<VMHotUserItem>> saveAnchorsList;         // newest first
    std::vector<std::shared_ptr<VMHotUserItem>> recentEnterAnchorsList;
    std::vector<std::shared_ptr<VMRoomItem>> recommentRoomList;
    std::string hostIP;
    std::string userName;
    bool isNew = false;
    std::string mobile;
    std::string weiboUserName;
    std::string weiboPassword;
    std::vector<platform::XmlNode> roomThemeList;
    std::vector<std::shared_ptr<VMRoomItem>> roomList;
    std::vector<std::shared_ptr<VMRoomItem>> roomAnyamicInfoList;
    bool isRefreshAnyamicInfo = false;
    bool shouldRefreshAnyamicInfo = false;
    int32_t charactersNumOfChat = 145;
    int32_t charactersNumOfLoudSpeaker = 200;
    bool isHasHidden = false;
    bool himitGiftZovu = false;
    std::string rechargeListMonth;
    std::string rechargePay_time;
    std::vector<nlohmann::json> purchaseList;
    std::string FopenId;
    std::string FplatFormState;
    std::vector<std::shared_ptr<VMBaseMessageItem>> loudSpeakAwardList;
    nlohmann::json roomInfoList = nlohmann::json::array();

private:
    void restoreRecentEnterListLocked();

    mutable std::mutex m_lock;              // room and password
    std::shared_ptr<VMCurrentRoomItem> m_currentRoomItem;
    std::string m_password;
    std::atomic<int64_t> m_userBalance{0};
    std::atomic<int32_t> m_pushIndex{0};

    std::recursive_mutex m_loudSpeakLock;
    std::vector<std::shared_ptr<VMBaseMessageItem>> m_loudSpeakItemList;

    std::mutex m_recentLock;
    std::optional<std::vector<std::shared_ptr<VMRecentItem>>> m_recentEnterList;

    mutable std::mutex m_focusLock;
    std::optional<std::vector<int64_t>> m_focusIDArray;
};
