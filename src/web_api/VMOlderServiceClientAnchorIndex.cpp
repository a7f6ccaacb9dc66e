// The anchor index client of the HTTP core: anchor themes and their anchors,
// top anchors, anchor search, online state, hot words and bookmarks; and the
// parallel search that asks the anchor search and the list service's room
// search at once and reports only the newest search.
#include "web_api/VMOlderServiceClient.h"

#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMStringCategory.h"
#include "foundation/VMWebClientDelegate.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMHotUserItem.h"
#include "model/VMHotUserThemeItem.h"
#include "model/VMRecentItem.h"
#include "model/VMRoomItem.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/Percent.h"
#include "platform/TextEncoding.h"
#include "web_api/OlderServiceHelpers.h"
#include "web_api/ReplyReading.h"
#include "web_api/ServerURL.h"

#include <algorithm>

namespace {

using nlohmann::json;
using ReplyReading::entries;
using ReplyReading::member;
using ReplyReading::parsed;
using OlderServiceHelpers::product;
namespace N = VMNSNULLCategory;

constexpr std::chrono::seconds kHotWordTimeout{10};
constexpr std::chrono::seconds kSearchTimeout{5};

// Joins the host, whose text ends in "/", with the directory and the program name. The host is
// read on every call, so an override set by a test applies to the next request. An empty name
// gives just the common prefix, which APIBlock uses to recognise the index's addresses.
std::string program(const char* name) { return ServerURL::olderHost("VMAnchorIndexHost") + "fcgi_bin/" + name; }

// An anchor index entry's fields, shared by the anchor lists' items and the
// parallel search's results.
template <class Item>
void readAnchor(Item& item, const json& entry)
{
    item.ID = N::longLongValue(member(entry, "id"));
    // The name passes through currentAppLocatiString here, while bookmarkAnchor takes its name as
    // sent.
    item.name = VMStringCategory::currentAppLocatiString(N::stringValue(member(entry, "nk")));
    item.picURL = N::stringValue(member(entry, "photo", "url"));
    item.curUserNum = N::intValue(member(entry, "people"));
    item.curmic = N::intValue(member(entry, "mic"));
    item.hallid = N::longLongValue(member(entry, "hallid"));
}

// withRecommend is true for the anchors of a theme, whose entries are read for is_recom as well;
// for search results and top anchors the field keeps its default.
std::shared_ptr<VMHotUserItem> anchorItem(const json& entry, bool withRecommend)
{
    auto anchor = std::make_shared<VMHotUserItem>();
    readAnchor(*anchor, entry);
    if (withRecommend)
        anchor->is_recom = N::boolValue(member(entry, "is_recom"));
    return anchor;
}

VMWebClientDelegate::AnchorList anchorItems(const json& list, bool withRecommend)
{
    VMWebClientDelegate::AnchorList anchors;
    for (const auto& entry : entries(list))
        anchors.push_back(anchorItem(entry, withRecommend));
    return anchors;
}

} // namespace

// --- Requests ----------------------------------------------------------------------

void VMOlderServiceClient::APIBlock(const std::string& url, const Parameters& parameters)
{
    // Of the replies of this kind of request only the anchor themes are read.
    VMWebClientManager::TextHandler themes;
    // Both the index's prefix and the program name must occur in the address. For any other
    // request the handler stays empty and the reply goes unread.
    if (url.find(program("")) != std::string::npos && url.find("get_index.fcgi") != std::string::npos) {
        themes = platform::UserSession::bound([this](std::optional<std::string> text) {
            if (!text)
                VLOG_INFO("SHUJUKONG");
            // A missing text is passed on too, because OnHotUserTheme reports to the screen in
            // either case and a waiting screen would otherwise hear nothing.
            OnHotUserTheme(text);
        });
    }
    core().APIBlock(url, parameters, std::move(themes));
}

void VMOlderServiceClient::getHotUserThemeList()
{
    // Goes through APIBlock rather than sendOlder like the other requests here, so the reply
    // reaches OnHotUserTheme through the handler bound there.
    APIBlock(program("get_index.fcgi"), platform::HttpFields{{"ver", core().currentVersion}, {"pid", product()}});
}

void VMOlderServiceClient::getHotUserList(const std::string& themeId, int32_t index, int32_t count)
{
    // The answer is recognised by the program name in its address, so a name changed here must
    // change in OnHotUserUrlInfoResulta too. That holds for each sendOlder request in this part.
    sendOlder(program("get_anchors_info.fcgi"),
              platform::HttpFields{{"ver", core().currentVersion}, {"pid", product()}, {"class_id", themeId},
                                   {"index", std::to_string(index)}, {"max", std::to_string(count)}});
}

void VMOlderServiceClient::getSearchanchorsList(const std::string& key, int32_t index, int32_t count)
{
    sendOlder(program("search_anchors.fcgi"),
              platform::HttpFields{{"key", key}, {"index", std::to_string(index)}, {"max", std::to_string(count)}});
}

void VMOlderServiceClient::getTopAnchorsListWithIndexs(int32_t index, int32_t count)
{
    sendOlder(program("get_anchors_info_without_classid.fcgi"),
              platform::HttpFields{{"ver", core().currentVersion}, {"pid", product()}, {"index", std::to_string(index)},
                                   {"max", std::to_string(count)}});
}

void VMOlderServiceClient::getHotUserOnline(const std::vector<std::string>& anchorIds)
{
    // Without ids there is nothing to ask, so no request goes out and the screen gets no
    // OnAnchorsSearchOnLine call.
    if (anchorIds.empty())
        return;
    std::string list;
    // The comma goes before each id but the first: "5" and "7" become "5,7" and are sent as
    // "[5,7]".
    for (const auto& id : anchorIds)
        list += (list.empty() ? "" : ",") + id;
    sendOlder(program("check_anchor_state.fcgi"), platform::HttpFields{{"id_list", "[" + list + "]"}});
}

namespace {

// The hot words of the room search ("hall") or the anchor search ("anchor"),
// handed on parsed when JSON arrived; anything else is a failure, which is ignored.
void askHotWords(const char* type, void (VMWebClientDelegate::*deliver)(const json&))
{
    // The type goes out as a ready form body, and the answer comes straight to the callback below
    // instead of through OnHotUserUrlInfoResulta. That lets deliver pick the screen method,
    // although both kinds of hot words use the same program.
    auto request = platform::HttpRequest::post(program("get_hot_words.fcgi"), std::string("type=") + type,
                                               "application/x-www-form-urlencoded");
    request.timeout = kHotWordTimeout;
    platform::HttpClient::shared().send(std::move(request),
                                        platform::UserSession::bound([deliver](platform::HttpResponse& response) {
                                            const json words = NSObjectHTTP::parseReply(response.text());
                                            // Parsing marks a text that is not JSON as discarded
                                            // instead of throwing, so this check has to come
                                            // before the value is handed on.
                                            if (words.is_discarded())
                                                return;
                                            // The delegate is looked up when the answer arrives,
                                            // not when the request is sent, so the screen current
                                            // at that moment gets the words.
                                            if (auto screen = VMWebClientManager::defaultWebClient().delegate())
                                                ((*screen).*deliver)(words);
                                        }));
}

// A bookmarked anchor as the bookmark service describes it; the id under idKey.
std::shared_ptr<VMHotUserItem> bookmarkAnchor(const json& entry, const char* idKey)
{
    // Cannot share readAnchor, as this service names its fields differently: "mic_num" for "mic",
    // "hall_id" for "hallid", "name" for "nk" and "pic" for "photo". The id is under "id" in the
    // bookmark list but under "aid" in the answer to a change.
    auto anchor = std::make_shared<VMHotUserItem>();
    anchor->ID = N::longLongValue(member(entry, idKey));
    anchor->curmic = N::intValue(member(entry, "mic_num"));
    anchor->hallid = N::longLongValue(member(entry, "hall_id"));
    anchor->name = N::stringValue(member(entry, "name"));
    anchor->picURL = N::stringValue(member(entry, "pic", "url"));
    return anchor;
}

} // namespace

void VMOlderServiceClient::getSearchHotWord() { askHotWords("hall", &VMWebClientDelegate::OnSearchHotWord); }

void VMOlderServiceClient::getSearchAnchorsHotWord()
{
    askHotWords("anchor", &VMWebClientDelegate::OnSearchAnchorsHotWord);
}

void VMOlderServiceClient::getSaveAnchorsList()
{
    // With nobody logged in the request still goes out, with uid 0.
    auto user = core().currentUserItem();
    sendOlder(program("get_anchor_bookmarker.fcgi"),
              platform::HttpFields{{"ac", "1"}, {"uid", std::to_string(user ? user->ID : 0)}});
}

void VMOlderServiceClient::switchSaveAnchors(bool add, int64_t anchorId)
{
    auto user = core().currentUserItem();
    // Only asks for the change. The user's bookmarks are altered in onSaveDelAnchorsResults once
    // the service has confirmed it, so they stay as they were if it refuses.
    sendOlder(program("op_anchor_bookmarker.fcgi"),
              platform::HttpFields{{"ac", "1"}, {"optype", add ? "add" : "del"},
                                   {"uid", std::to_string(user ? user->ID : 0)}, {"aid", std::to_string(anchorId)}});
}

std::vector<std::string> VMOlderServiceClient::roomThemeIDList() const
{
    // The map is ordered by id text, where "10" comes before "2", so the themes are copied out and
    // sorted by dispOrder. Null entries are left out because the comparison dereferences both
    // sides.
    std::vector<std::shared_ptr<VMHotUserThemeItem>> themes;
    for (const auto& [id, theme] : hotUserDicTheme)
        if (theme)
            themes.push_back(theme);
    // The stable sort leaves themes of equal dispOrder in the map's id order, so repeated calls
    // give the same list.
    std::stable_sort(themes.begin(), themes.end(), [](const auto& a, const auto& b) { return a->dispOrder < b->dispOrder; });
    std::vector<std::string> ids;
    for (const auto& theme : themes)
        ids.push_back(theme->hotUserThemeId);
    return ids;
}

// --- Parallel search ------------------------------------------------------------------

void VMOlderServiceClient::getSearchRoomAndAnchorsList(const std::string& text)
{
    // searchCount is the number of searches still waiting for an answer, while the generation only
    // rises and names the newest search. With searches 1 and 2 overlapping, search 1 finds the
    // member at 2 when it completes and reports nothing.
    ++searchCount;
    const int64_t generation = ++m_searchGeneration;
    // The state both answers of one search share. Each callback holds a shared pointer to it, so
    // it outlives this function and goes with the last callback. Overlapping searches have one
    // each and cannot mix their replies.
    struct Pending {
        int left = 2;
        std::vector<uint8_t> anchors;
        std::vector<uint8_t> rooms;
    };
    auto pending = std::make_shared<Pending>();
    // Runs once per answer: the first takes left from 2 to 1 and returns, the second takes it to 0
    // and builds the result. The order in which the two answers arrive makes no difference.
    auto finished = [this, pending, generation] {
        if (--pending->left > 0)
            return;
        // Lowered before the generation check, so that a superseded search is also taken off the
        // count.
        --searchCount;
        // Only the newest search reports, whichever answer comes last: an
        // older one still on its way is dropped when it arrives.
        if (generation != m_searchGeneration)
            return;
        VMWebClientDelegate::RecentList anchors, rooms;
        const json anchorReply = NSObjectHTTP::parseReply(OlderServiceHelpers::bytesView(pending->anchors));
        for (const auto& entry : entries(anchorReply)) {
            auto item = std::make_shared<VMRecentItem>();
            readAnchor(*item, entry);
            anchors.push_back(std::move(item));
        }
        // An empty body is not given to the XML query; the room list then stays empty and the
        // anchors found are still reported.
        if (!pending->rooms.empty()) {
            for (const auto& hall : platform::xpathQuery(OlderServiceHelpers::bytesView(pending->rooms), "//find_room//hall")) {
                auto room = OlderServiceHelpers::hallRoomItem(hall, true);
                auto item = std::make_shared<VMRecentItem>();
                // A found room has no anchor id of its own, so its room id fills both ID and
                // hallid, while an anchor's two ids come from separate fields.
                item->ID = item->hallid = room->ID;
                item->name = room->name;
                item->curUserNum = room->curUser;
                item->picURL = room->picURL;
                // Set to 1 for every room found, whereas an anchor's value comes from "mic" in its
                // entry.
                item->curmic = 1;
                item->isLock = room->isLock;
                rooms.push_back(std::move(item));
            }
        }
        if (auto screen = core().delegate())
            screen->OnSearchRoomAndAnchorsResult(rooms, anchors);
    };
    // Both searches take the key as percent-escaped GB18030 bytes rather than UTF-8; "中", for
    // example, is the two bytes D6 D0 there. The conversion must come before the escaping, which
    // works on the final bytes.
    const std::string gbKey = platform::percentEscape(platform::encoding::fromUtf8(text, "GB18030"));
    auto anchorSearch = platform::HttpRequest::post(
        program("search_anchors.fcgi"), VMWebClientManager::blockBody({{"key", gbKey}, {"index", "0"}, {"max", "10"}}),
        "application/x-www-form-urlencoded");
    // Both requests get the same limit because the result waits for the slower of the two.
    anchorSearch.timeout = kSearchTimeout;
    auto roomSearch = platform::HttpRequest::get(listServiceURL("&search_name=" + gbKey));
    roomSearch.timeout = kSearchTimeout;
    platform::HttpClient::shared().send(
        std::move(anchorSearch), platform::UserSession::bound([pending, finished](platform::HttpResponse& response) {
            // The body has to be stored before finished() runs, since the second call reads both
            // bodies at once.
            pending->anchors = std::move(response.body);
            finished();
        }));
    platform::HttpClient::shared().send(
        std::move(roomSearch), platform::UserSession::bound([pending, finished](platform::HttpResponse& response) {
            pending->rooms = std::move(response.body);
            finished();
        }));
}

// --- Answers ---------------------------------------------------------------------------

void VMOlderServiceClient::OnHotUserUrlInfoResultaError(const std::string& name)
{
    // A failure changes no stored state here, so without a screen there is nothing to do.
    auto screen = core().delegate();
    if (!screen)
        return;
    // A failed theme request is reported as no list at all, which the screen can tell from the
    // empty list OnHotUserTheme sends when a reply has no entries. Failed top anchors are reported
    // as an empty list, and other failures are dropped.
    if (name.find("get_index.fcgi") != std::string::npos)
        screen->OnAnchorsThemeList(std::nullopt);
    else if (name.find("get_anchors_info_without_classid.fcgi") != std::string::npos)
        screen->OnTopAnchorsResult({});
}

void VMOlderServiceClient::OnHotUserUrlInfoResulta(const std::string& name, const std::optional<std::string>& text)
{
    // Matches on part of the address. The ".fcgi" ending keeps similar names apart:
    // "get_anchors_info.fcgi" does not occur in "get_anchors_info_without_classid.fcgi", so the
    // order of these two branches does not matter.
    auto has = [&name](const char* part) { return name.find(part) != std::string::npos; };
    // May be null. Each branch that reports checks it for itself, because the theme and bookmark
    // branches must update the stored state even with no screen.
    auto screen = core().delegate();
    const json reply = parsed(text);
    if (has("get_index.fcgi")) {
        OnHotUserTheme(text);
    } else if (has("get_anchors_info.fcgi")) {
        VMWebClientDelegate::AnchorList anchors;
        for (const auto& entry : entries(member(reply, "anchors"))) {
            auto anchor = anchorItem(entry, true);
            // Asks for the picture's "_240x180" variant and keeps the address as sent when none
            // can be formed.
            anchor->picURL = VMStringCategory::photoStringBySizeString(anchor->picURL, "_240x180").value_or(anchor->picURL);
            anchors.push_back(std::move(anchor));
        }
        // The id is read as a number and written back as text, the same way OnHotUserTheme forms
        // its theme ids, so the two compare equal.
        if (screen)
            screen->OnAnchorsList(anchors, std::to_string(N::intValue(member(reply, "class_id"))));
    } else if (has("search_anchors.fcgi")) {
        // Here the reply itself is the list, while the themed and top anchor replies carry theirs
        // under "anchors".
        if (screen)
            screen->OnAnchorsSearchNameResult(anchorItems(reply, false));
    } else if (has("get_anchors_info_without_classid.fcgi")) {
        if (screen)
            screen->OnTopAnchorsResult(anchorItems(member(reply, "anchors"), false));
    } else if (has("check_anchor_state.fcgi")) {
        VMWebClientDelegate::AnchorList anchors;
        for (const auto& entry : entries(reply)) {
            // Only the id, the mic and the hall are filled in; name and picture keep their
            // defaults, so a receiver has to match these items by ID with anchors it already
            // holds.
            auto anchor = std::make_shared<VMHotUserItem>();
            anchor->ID = N::longLongValue(member(entry, "id"));
            anchor->curmic = N::intValue(member(entry, "mic"));
            anchor->hallid = N::longLongValue(member(entry, "hallid"));
            anchors.push_back(std::move(anchor));
        }
        if (screen)
            screen->OnAnchorsSearchOnLine(anchors);
    } else if (has("get_hot_words.fcgi")) {
        if (screen && !reply.is_discarded() && !reply.is_null())
            screen->OnSearchHotWord(reply);
    } else if (has("get_anchor_bookmarker.fcgi")) {
        // The bookmarks go into the logged-in user's item and no screen method is called; without
        // a user they are dropped.
        if (auto user = core().currentUserItem())
            for (const auto& entry : entries(reply))
                user->addStoreAnchors(bookmarkAnchor(entry, "id"));
    } else if (has("op_anchor_bookmarker.fcgi")) {
        onSaveDelAnchorsResults(text);
    }
}

void VMOlderServiceClient::OnHotUserTheme(const std::optional<std::string>& text)
{
    const json reply = parsed(text);
    std::vector<std::shared_ptr<VMHotUserThemeItem>> themes;
    // The stored themes are cleared only once the reply has proved to have entries, so an empty or
    // unreadable answer leaves the last good ones in place. The screen is still told, with an
    // empty list.
    if (!entries(reply).empty()) {
        hotUserDicTheme.clear();
        for (const auto& entry : entries(reply)) {
            auto theme = std::make_shared<VMHotUserThemeItem>();
            theme->hotUserThemeId = std::to_string(N::intValue(member(entry, "class_id")));
            theme->hotUserThemeName = VMStringCategory::currentAppLocatiString(N::stringValue(member(entry, "class_name")));
            theme->dispOrder = N::intValue(member(entry, "sort"));
            theme->hotUserThemeType = N::intValue(member(entry, "type"));
            theme->themeList = anchorItems(member(entry, "anchorslist"), true);
            themes.push_back(theme);
            // The list and the map share one object, so what updateLocalSort changes afterwards
            // shows in both. If a class_id occurs twice, the map keeps the later theme while the
            // list for the screen has both.
            hotUserDicTheme[theme->hotUserThemeId] = theme;
            theme->updateLocalSort();
        }
    }
    if (auto screen = core().delegate())
        screen->OnAnchorsThemeList(themes);
    const auto ids = roomThemeIDList();
    // Taken from the first theme in the reply's order, not by dispOrder. When that theme has no
    // anchors, the previous room id stays.
    if (!ids.empty() && !themes.empty() && !themes.front()->themeList.empty())
        currentTopRoomId = themes.front()->themeList.front()->hallid;
}

void VMOlderServiceClient::onSaveDelAnchorsResults(const std::optional<std::string>& text)
{
    const json reply = parsed(text);
    auto screen = core().delegate();
    // An error_code of 1 means success here; any other value takes the failure path, which passes
    // on the service's own error text and leaves the bookmarks alone.
    if (N::intValue(member(reply, "error_code")) != 1) {
        if (screen)
            screen->OnStoreAnchorsType(12, false, N::stringValue(member(reply, "error")));
        return;
    }
    auto user = core().currentUserItem();
    // A change answered for someone else is not this user's bookmark.
    if (!user || N::longLongValue(member(reply, "uid")) != user->ID)
        return;
    const std::string optype = N::stringValue(member(reply, "optype"));
    int32_t type = 0;
    // The user's bookmarks are changed before the screen is told, so a screen that reads them in
    // its callback sees the new state. Type 11 reports an added bookmark and 12 a removed one.
    if (optype == "add") {
        user->addStoreAnchors(bookmarkAnchor(reply, "aid"));
        type = 11;
    } else if (optype == "del") {
        user->removeStoreAnchors(N::longLongValue(member(reply, "aid")));
        type = 12;
    } else {
        // An optype that is neither "add" nor "del" changes nothing and is not reported.
        return;
    }
    if (screen)
        screen->OnStoreAnchorsType(type, true, "");
}
