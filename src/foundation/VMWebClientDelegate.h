// The screen that listens to the web API core: the room tree and the room
// lists tell it when they change. Every method is optional (empty here) and is
// called on the main thread; the core holds the screen without owning it.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VMHotUserItem;
class VMHotUserThemeItem;
class VMRecentItem;
class VMRecommentAppItem;
class VMRoomItem;

class VMWebClientDelegate {
public:
    virtual ~VMWebClientDelegate() = default;

    // The room tree of the logged-in user has been rebuilt.
    virtual void OnRefreshThemeList() {}
    // The rooms of the theme with this node id were rebuilt.
    virtual void OnRoomListRefresh(int64_t nodeId) { (void)nodeId; }
    // The audience counts and locks of the theme's rooms were updated.
    virtual void OnUpdateRoomDynamicInfoView(int64_t nodeId) { (void)nodeId; }
    // The room connection was lost (sent by the room client).
    virtual void OnConnetAbortTip() {}
    // The network became reachable or not (0 none, 1 cellular, 2 Wi-Fi).
    virtual void OnNetWorkStatus(int32_t status) { (void)status; }
    // The collected rooms, or the recently entered rooms, changed.
    virtual void OnStoreRoomListRefresh() {}
    virtual void OnRecentRoomListRefresh() {}

    // The older side services. Lists are nothing where the service gave none.
    using RoomList = std::vector<std::shared_ptr<VMRoomItem>>;
    using AnchorList = std::vector<std::shared_ptr<VMHotUserItem>>;
    using RecentList = std::vector<std::shared_ptr<VMRecentItem>>;
    virtual void OnSearchIDResult(const std::optional<RoomList>& rooms) { (void)rooms; }
    virtual void OnSearchNameResult(const std::optional<RoomList>& rooms) { (void)rooms; }
    virtual void OnRoomTopCountList(const std::optional<RoomList>& rooms) { (void)rooms; }
    virtual void OnMediaRecommentRoomList() {}
    virtual void OnAnchorsThemeList(const std::optional<std::vector<std::shared_ptr<VMHotUserThemeItem>>>& themes) { (void)themes; }
    virtual void OnAnchorsList(const AnchorList& anchors, const std::string& themeId) { (void)anchors; (void)themeId; }
    virtual void OnTopAnchorsResult(const AnchorList& anchors) { (void)anchors; }
    virtual void OnAnchorsSearchNameResult(const AnchorList& anchors) { (void)anchors; }
    virtual void OnAnchorsSearchOnLine(const AnchorList& anchors) { (void)anchors; }
    virtual void OnSearchHotWord(const nlohmann::json& words) { (void)words; }
    virtual void OnSearchAnchorsHotWord(const nlohmann::json& words) { (void)words; }
    // type 11 added, 12 removed (or refused).
    virtual void OnStoreAnchorsType(int32_t type, bool isSuc, const std::string& errMessage) { (void)type; (void)isSuc; (void)errMessage; }
    virtual void OnSearchRoomAndAnchorsResult(const RecentList& rooms, const RecentList& anchors) { (void)rooms; (void)anchors; }
    virtual void OnVersionUpdate(const std::string& content, int32_t type) { (void)content; (void)type; }
    virtual void OnRecommentAppList(const std::vector<std::shared_ptr<VMRecommentAppItem>>& apps) { (void)apps; }
    virtual void OnRecommentRoomList() {}
    virtual void OnActivityList(bool ok) { (void)ok; }
    virtual void OnPopularityAnchorList(const nlohmann::json& anchors) { (void)anchors; }
    virtual void OnGetRoomInfo(const std::map<std::string, std::string>& info) { (void)info; }
    virtual void OnVIPInfoUpdateSuc() {}
    virtual void OnProblemResult(const nlohmann::json& code, const nlohmann::json& errMessage) { (void)code; (void)errMessage; }
};
