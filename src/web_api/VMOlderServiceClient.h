// The older side services of the web API, sent through the HTTP core
// (VMWebClientManager): the list service's XML room lists and the room
// address lookup, the anchor index with the parallel search, the version
// check and the recommendation files, the live room allocation, the signed
// payment requests and the background calls, with the state they keep. One
// instance, created on first use and never released; main thread unless said
// otherwise. Not the core: requests, hosts, the logged-in user and the screen
// delegate are the core's, and this reaches them through it.
#pragma once

#include "foundation/VMWebClientManager.h"
#include "platform/CallbackScope.h"
#include "platform/HttpClient.h"
#include "platform/NotificationCenter.h"
#include "platform/XPath.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class VMRoomItem;
class VMHotUserThemeItem;
class VMRecommentAppItem;
class VMInAppPurchaseProductItem;

// The allocation reply (null on a failure), whether a room was allocated, and
// the service's "ret" (-1 when there was no usable reply).
using VMApplyRoomResultBlock = platform::BoundCall<void(const nlohmann::json& info, bool success, int64_t ret)>;

class VMOlderServiceClient {
public:
    static VMOlderServiceClient& defaultClient();

    VMOlderServiceClient(const VMOlderServiceClient&) = delete;
    VMOlderServiceClient& operator=(const VMOlderServiceClient&) = delete;

    using Parameters = VMWebClientManager::Parameters;

    // A block request (as the core's APIBlockHander) whose reply is read only
    // when it is the anchor themes' (into the anchor themes); any other reply
    // is not used.
    void APIBlock(const std::string& url, const Parameters& parameters);

    // --- Live room allocation ----------------------------------------------------
    // Asks the allocation service of the list service for a live room for the
    // logged-in user with the room item's title and place; the block runs once
    // on the main thread. Only a JSON object whose "ret" is 0 (or absent) is a
    // success, and only then does the logged-in user's current room become the
    // new room; a second ask while the same one is in flight is ignored.
    void applyLiveZovuRoom(std::shared_ptr<VMRoomItem> roomItem, VMApplyRoomResultBlock block);
    // The allocation record as the service reads it, and the URL carrying it.
    static nlohmann::json liveZovuRoomRecord(int64_t anchorId, const std::string& anchorName,
                                             const std::string& title, const std::string& position,
                                             const std::string& token, int32_t photoNum);
    std::string liveZovuRoomURL(const nlohmann::json& record) const;
    // Pretty-printed JSON text; nothing when it cannot be written.
    static std::optional<std::string> DataTOjsonString(const nlohmann::json& dictionary);

    // --- Older side services --------------------------------------------------
    // The list service's XML room lists and the room address lookup, the anchor
    // index with the parallel search, the version check and the recommendation
    // files, and the signed payment requests. Requests start and answers land on
    // the main thread; results go to the delegate or into the logged-in user.
    void getRoomThemeList();
    void getRoomThemeListPart2();
    void getRoomListRecommendWithTID(const std::string& themeIds);
    void getRoomListWithTID(const std::string& nodeId);
    void getroomDynamicInfoList(const std::string& nodeId);
    void searchRoomListAccordeID(int64_t roomId);
    void searchRoomListAccordeName(const std::string& name);
    void getRoomIPWithRoomID(int64_t roomId);
    void getRoomIPWithRoomIDPart2(int64_t roomId);
    void getMediaRecommentList(int64_t roomId);
    void getRoomTopCountList(int32_t count);
    // False (nothing sent) while offline.
    bool loginRoomWithID(int64_t roomId);
    // The theme list again after 5 s; gives up after maxServiceRetries
    // failures in a row, so a dead service is not asked forever.
    void reGetRoomThemeList();
    // The list service's answer (XML bytes) and failure, told apart by the
    // request's URL text; main thread.
    void getNewTLSInfoResulta(const std::string& name, const std::vector<uint8_t>& bytes);
    void getNewTLSInfoResultaFail(const std::string& name);
    // The list service's URL for one selector part ("&peak=1,2", ...).
    std::string listServiceURL(const std::string& selector) const;

    void getHotUserThemeList();
    void getHotUserList(const std::string& themeId, int32_t index, int32_t count);
    void getSearchanchorsList(const std::string& key, int32_t index, int32_t count);
    void getTopAnchorsListWithIndexs(int32_t index, int32_t count);
    void getHotUserOnline(const std::vector<std::string>& anchorIds);
    void getSearchHotWord();
    void getSearchAnchorsHotWord();
    void getSaveAnchorsList();
    void switchSaveAnchors(bool add, int64_t anchorId);
    // Asks the anchor search and the room search at once; only the newest of
    // overlapping searches reports.
    void getSearchRoomAndAnchorsList(const std::string& text);
    // Theme ids of hotUserDicTheme by display order.
    std::vector<std::string> roomThemeIDList() const;
    // The anchor index's answers (JSON text) and failures by the request's URL
    // text; main thread.
    void OnHotUserUrlInfoResulta(const std::string& name, const std::optional<std::string>& text);
    void OnHotUserUrlInfoResultaError(const std::string& name);
    // The anchor index's parsers, also reached by tests with reply texts.
    void OnHotUserTheme(const std::optional<std::string>& text);
    void onSaveDelAnchorsResults(const std::optional<std::string>& text);

    void getVelmoraVersionIsCheckNetWork(bool checkNetwork);
    void getRecommentAppList();
    void getRecommentRoomList();
    void getActivityList();
    void getPopularityAnchorList();
    void getRoomInfo(int64_t roomId);
    // A push payload whose "aps"."type" is 1 runs the version check.
    void receiveRemoteNotification(const nlohmann::json& payload);
    bool hasNewVersion() const;
    bool hasNewActivity() const;
    void newActivityIsRead();
    void sortRecommentAppList();
    // As reGetRoomThemeList, for the popular anchors.
    void reGetPopularityAnthorList();
    void OnVersionUpdate(const std::optional<std::string>& text);
    void ActivityList(const std::optional<std::string>& text);
    void OnPopularityAnchorList(const std::optional<std::string>& text);
    void OnGetRoomInfo(const std::optional<std::string>& text);
    void OnRecommentAppList(const std::optional<std::string>& bytes);
    void RecommentRoomList(const std::optional<std::string>& text);

    // The VIP purchase fields in their sending order, signed.
    std::vector<std::pair<std::string, std::string>> vipParamasWithUid(int64_t uid, const std::string& payType,
                                                                       const std::string& vipType) const;
    // The VIP purchase and the wireless recharge as requests for the caller to
    // send; the recharge is nothing for a pay type it does not know.
    platform::HttpRequest buyVIPWithUid(int64_t uid, const std::string& payType, const std::string& vipType) const;
    std::optional<platform::HttpRequest> getRechargeWUXIAN(const VMInAppPurchaseProductItem& product, int64_t agentId,
                                                           int64_t roomId) const;

    // Background calls; their results arrive on the main thread. The VIP mic
    // photos of the current room become its speakers' pictures; a problem
    // report uploads its bytes signed; the auto-login token request hands the
    // parsed reply (nothing without one) to the block.
    void getVIPDetailInfo();
    void postProblemData(const std::vector<uint8_t>& data, int64_t problemId, int32_t problemType);
    void getGameTokenWithDic(const nlohmann::json& dic,
                             platform::BoundCall<void(const std::optional<nlohmann::json>&)> blockHandle);

    // Consecutive failed or empty answers after which the theme and popular
    // anchor retries stop; a good answer starts the count again.
    static constexpr int maxServiceRetries = 5;

    // State of the older services; main thread only.
    std::vector<std::shared_ptr<VMRecommentAppItem>> appList;
    nlohmann::json activityList;          // array of activity dictionaries, or null
    nlohmann::json periousActivityList;
    nlohmann::json popularityAntorList;
    std::map<std::string, std::shared_ptr<VMHotUserThemeItem>> hotUserDicTheme;
    std::string nnewVersion;
    std::string updateContent;
    int64_t currentTopRoomId = 0;
    int64_t searchCount = 0;

private:
    VMOlderServiceClient();
    VMWebClientManager& core() const { return VMWebClientManager::defaultWebClient(); }
    class OlderReceiver;
    void olderServiceReply(const platform::Notification& notif, bool failed);
    void sendOlder(const std::string& url, const Parameters& parameters, bool escaped = true);
    void OnNEWSearchRoomIP(const std::vector<std::vector<platform::XmlNode>>& lists);
    void roomSearchResult(const std::optional<std::vector<platform::XmlNode>>& halls, int which);
    int64_t m_searchGeneration = 0;
    int m_themeRetries = 0;
    int m_popularRetries = 0;
    // Last, so it goes first: the retries it binds belong to the session
    // they were made in.
    platform::CallbackScope m_scope;
};
