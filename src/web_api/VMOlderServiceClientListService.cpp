// The list service's XML client of the HTTP core: themes, their recommended
// and full room lists, audience figures, room search, the "guess" and "top"
// lists and the room address lookup of the classic room entry; and the one
// receiver through which every older service of the core hears its replies.
#include "web_api/VMOlderServiceClient.h"

#include "foundation/VMFormRequest.h"
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientDelegate.h"
#include "foundation/VMWebClientHTTPDelegate.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMRoomItem.h"
#include "model/VMRoomThemeItem.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/Percent.h"
#include "platform/TextEncoding.h"
#include "platform/UserDefaults.h"
#include "web_api/OlderServiceHelpers.h"
#include "web_api/VMRoomLoginLink.h"

namespace {

// The product id goes straight after "p_id=". olderServiceReply() recognises a list service reply
// by this same text in its name, so a change here needs the matching row changed too.
constexpr const char* kListPath = "fcgi-bin/get_listinfo.fcgi?p_id=";
// Closes the part common to all list URLs; a selector such as "&top=20" follows it. Only the theme
// request has no selector, so its name ends here, and the reply handlers rely on that to recognise
// it.
constexpr const char* kThemeTail = "&ver=0.0.0.0";
// In seconds, so one hour between two recommendation requests.
constexpr double kRecommendInterval = 3600;

bool containsText(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

std::string enterRoomFailureText()
{
    return platform::Bundle::main().localizedString("ERROR_CBY_LOGIN_ROOM_ERROR", "进入房间失败,请您重新尝试!");
}

} // namespace

// Hears every older service's form request on behalf of the core; the core
// keeps it for its lifetime.
class VMOlderServiceClient::OlderReceiver : public VMWebClientHTTPDelegate {
public:
    explicit OlderReceiver(VMOlderServiceClient& core)
        : m_core(core)
    {
    }
    // Success and failure meet in one method; the flag tells them apart, and the notification's
    // name tells which request it belongs to.
    void receiveData(const platform::Notification& notif) override { m_core.olderServiceReply(notif, false); }
    void receiveErro(const platform::Notification& notif) override { m_core.olderServiceReply(notif, true); }

private:
    // A plain reference: the core has to outlive this receiver, which sendOlder() keeps until the
    // process ends.
    VMOlderServiceClient& m_core;
};

// Replies don't come back to the caller: they reach olderServiceReply() through the receiver.
// Callers that have percent-escaped their selector themselves pass false for escaped, which takes
// the NEWAPI path.
void VMOlderServiceClient::sendOlder(const std::string& url, const Parameters& parameters, bool escaped)
{
    // Made once, never released: replies may still arrive at exit.
    static auto* receiver = new std::shared_ptr<OlderReceiver>(std::make_shared<OlderReceiver>(*this));
    if (escaped)
        core().API(url, parameters, *receiver);
    else
        core().NEWAPI(url, parameters, *receiver);
}

namespace {

// Ids come from the service's own replies and the screens: each one escaped,
// so that none can add a selector of its own. The commas between them stay.
std::string escapedIds(const std::string& ids)
{
    // Splits at commas and escapes piece by piece. For "12,7" the first round takes "12" and sets
    // start to 3, the second takes "7" and sets start to 5, past the size of 4, which ends the
    // loop. Empty input gives empty output, and a trailing comma is kept.
    std::string out;
    size_t start = 0;
    while (start <= ids.size()) {
        // With no further comma find() gives npos, and the minimum turns that into the end of the
        // text, so the last piece needs no special case.
        const size_t comma = std::min(ids.find(',', start), ids.size());
        if (start > 0)
            out += ',';
        out += platform::percentEscape(std::string_view(ids).substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

} // namespace

// The selector must come last and must be escaped already; nothing is escaped here. The replies
// are later told apart by the selector found in this URL.
std::string VMOlderServiceClient::listServiceURL(const std::string& selector) const
{
    return core().listServiceHost() + kListPath + OlderServiceHelpers::product() + kThemeTail
           + selector;
}

// --- Requests ----------------------------------------------------------------------

void VMOlderServiceClient::getRoomThemeList()
{
    // The theme list is public: it is asked for whoever is logged in next.
    platform::MainLoop::main().post(platform::sessionFree([] { defaultClient().getRoomThemeListPart2(); }));
}

void VMOlderServiceClient::getRoomThemeListPart2() { sendOlder(listServiceURL(""), std::nullopt); }

// Takes theme ids joined by commas. Within the hour after the last answer nothing is sent and no
// one is told.
void VMOlderServiceClient::getRoomListRecommendWithTID(const std::string& themeIds)
{
    const double last = platform::UserDefaults::standard().doubleForKey("recommendTime");
    // The stamp is written when an answer arrives, not when the request leaves. A stored 0, as set
    // after a fresh theme list, makes the difference far larger than 3600, so the request goes
    // out; a difference of exactly 3600 is still refused.
    if (OlderServiceHelpers::now() - last <= kRecommendInterval) {
        VLOG_INFO("数据间隔小忽略该推荐列表请求");
        return;
    }
    sendOlder(listServiceURL("&peak=" + escapedIds(themeIds)), std::nullopt, false);
}

void VMOlderServiceClient::getRoomListWithTID(const std::string& nodeId)
{
    sendOlder(listServiceURL("&node_id=" + escapedIds(nodeId)), std::nullopt, false);
}

// Also sent by the "&node_id=" answer, which follows up each usable room list with the audience
// figures for the same node.
void VMOlderServiceClient::getroomDynamicInfoList(const std::string& nodeId)
{
    sendOlder(listServiceURL("&get_node_users=" + escapedIds(nodeId)), std::nullopt, false);
}

void VMOlderServiceClient::searchRoomListAccordeID(int64_t roomId)
{
    sendOlder(listServiceURL("&search_id=" + std::to_string(roomId)), std::nullopt);
}

// The conversion has to come before the escaping, since the escapes stand for bytes: "中" is D6 D0
// in GB18030 but E4 B8 AD in UTF-8.
void VMOlderServiceClient::searchRoomListAccordeName(const std::string& name)
{
    // The service reads the name as GB18030 bytes; the URL is sent as written.
    const std::string escaped = platform::percentEscape(platform::encoding::fromUtf8(name, "GB18030"));
    sendOlder(listServiceURL("&search_name=" + escaped), std::nullopt, false);
}

void VMOlderServiceClient::getRoomIPWithRoomID(int64_t roomId) { getRoomIPWithRoomIDPart2(roomId); }

// The answer goes to OnNEWSearchRoomIP(), a failure to VMRoomLoginLink.
void VMOlderServiceClient::getRoomIPWithRoomIDPart2(int64_t roomId)
{
    sendOlder(listServiceURL("&room_id=" + std::to_string(roomId)), std::nullopt);
}

void VMOlderServiceClient::getMediaRecommentList(int64_t roomId)
{
    sendOlder(listServiceURL("&guess=" + std::to_string(roomId)), std::nullopt);
}

void VMOlderServiceClient::getRoomTopCountList(int32_t count)
{
    sendOlder(listServiceURL("&top=" + std::to_string(count)), std::nullopt);
}

// True says only that the address was asked for. Whether the room can be entered is reported later
// through VMRoomLoginLink; on false nothing was sent and the link hears nothing, so the caller
// must act on it.
bool VMOlderServiceClient::loginRoomWithID(int64_t roomId)
{
    if (VMUitily::defaultUitily().examineNetWorkStatus() == 0)
        return false;
    getRoomIPWithRoomID(roomId);
    return true;
}

// Serves both a failed request and an answer without themes. The two share one counter, which goes
// back to 0 at the first answer that holds a theme.
void VMOlderServiceClient::reGetRoomThemeList()
{
    if (!OlderServiceHelpers::retryLater(m_themeRetries, this, "getRoomThemeList",
                                         m_scope.bind([this] { getRoomThemeList(); })))
        VLOG_WARN("theme list: no answer after %d tries, not asked again", maxServiceRetries);
}

// --- Answers ------------------------------------------------------------------------

void VMOlderServiceClient::getNewTLSInfoResulta(const std::string& name, const std::vector<uint8_t>& bytes)
{
    // A view into bytes, not a copy, so it must not be kept beyond this call.
    const std::string_view xml = OlderServiceHelpers::bytesView(bytes);
    const auto user = core().currentUserItem();
    auto& defaults = platform::UserDefaults::standard();
    auto query = [xml](const char* expr) { return platform::xpathQuery(xml, expr); };

    if (name.ends_with(kThemeTail)) {
        auto themes = query("//table_list_index//service//node");
        if (themes.empty()) {
            reGetRoomThemeList();
            return;
        }
        // Reset before the user check: the service did answer, even if no one is logged in to
        // receive the themes.
        m_themeRetries = 0;
        if (!user)
            return;
        // The themes are moved into the user, so the ids for the next request are read back from
        // themeDic. Ids 3 and 7 become "3,7".
        user->setThemeDicWithArray(std::move(themes));
        std::string ids;
        for (const auto& [id, theme] : user->themeDic)
            ids += (ids.empty() ? "" : ",") + id;
        // Clears the stamp so that the request just below passes the one-hour check; new themes
        // need their recommendations at once.
        defaults.set("recommendTime", 0.0);
        if (!ids.empty())
            getRoomListRecommendWithTID(ids);
    } else if (containsText(name, "&peak=")) {
        // Stamped before the content is looked at, so the hour runs from any answer, with or
        // without rooms.
        defaults.set("recommendTime", OlderServiceHelpers::now());
        const auto root = query("/*");
        if (root.empty() || !user)
            return;
        // Walks only the direct children, which keeps each hall with its own theme; one query for
        // all halls would lose that grouping.
        for (const auto* node : root.front().childrenNamed("node")) {
            std::vector<platform::XmlNode> halls;
            for (const auto* hall : node->childrenNamed("hall"))
                halls.push_back(*hall);
            // A theme without halls is only logged, so the list the user already holds for it
            // isn't overwritten by an empty one.
            if (halls.empty())
                VLOG_INFO("重新获取推荐列表或无推荐%s", node->attribute("id").c_str());
            else
                user->setThemeRoomRecommendListWithArray(halls, node->attribute("id"));
        }
    } else if (containsText(name, "&node_id=")) {
        auto dynamic = query("//dynamic_node");
        auto rooms = query("//dynamic_node//room_node");
        if (dynamic.empty() || rooms.empty() || !user) {
            VLOG_INFO("重新获取列表");
            return;
        }
        // Copied out first, because the next statement moves dynamic away and the id is still
        // needed for the follow-up request.
        const std::string nodeId = dynamic.front().attribute("id");
        user->setThemeRoomListWithArray({std::move(dynamic), std::move(rooms), query("//dynamic_node//room_node//pic")});
        getroomDynamicInfoList(nodeId);
    } else if (containsText(name, "&get_node_users=")) {
        auto nodes = query("//node_users//node");
        auto rooms = query("//node_users//node//room_node");
        if (nodes.empty() || rooms.empty() || !user) {
            VLOG_INFO("重新获取动态信息列表");
            return;
        }
        user->setThemeRoomListAnyamicInfoWithArray({std::move(nodes), std::move(rooms)});
    } else if (containsText(name, "&search_id=")) {
        roomSearchResult(query("//find_room//hall"), 0);
    } else if (containsText(name, "&search_name=")) {
        roomSearchResult(query("//find_room//hall"), 1);
    } else if (containsText(name, "&room_id=")) {
        // The order is a contract: OnNEWSearchRoomIP() reads address, port, property and address
        // info by position.
        OnNEWSearchRoomIP({query("//addr"), query("//port"), query("//property"), query("//addr_info")});
    } else if (containsText(name, "&guess=")) {
        auto halls = query("//guess//hall");
        if (halls.empty()) {
            VLOG_INFO("数据获取失败=%s", name.c_str());
            return;
        }
        // The list belongs to the current room. Without one it is dropped, but the screen is still
        // told that an answer came.
        if (auto room = user ? user->currentRoomItem() : nullptr)
            room->setMediaRecommentListWithList(halls);
        if (auto screen = core().delegate())
            screen->OnMediaRecommentRoomList();
    } else if (containsText(name, "&top=")) {
        auto halls = query("//top//hall");
        if (halls.empty())
            VLOG_INFO("数据获取失败=%s", name.c_str());
        else
            roomSearchResult(halls, 2);
    }
}

// The number picks the screen's callback: 0 for the search by id, 1 for the search by name, 2 for
// the top list. A failed request and a search without hits both reach the screen as nullopt, so it
// can't tell them apart.
void VMOlderServiceClient::roomSearchResult(const std::optional<std::vector<platform::XmlNode>>& halls, int which)
{
    std::optional<VMWebClientDelegate::RoomList> rooms;
    if (halls && !halls->empty()) {
        rooms.emplace();
        for (const auto& hall : *halls)
            rooms->push_back(OlderServiceHelpers::hallRoomItem(hall, which != 2));
    }
    auto screen = core().delegate();
    if (!screen)
        return;
    if (which == 0)
        screen->OnSearchIDResult(rooms);
    else if (which == 1)
        screen->OnSearchNameResult(rooms);
    else
        screen->OnRoomTopCountList(rooms);
}

void VMOlderServiceClient::OnNEWSearchRoomIP(const std::vector<std::vector<platform::XmlNode>>& lists)
{
    auto link = VMRoomLoginLink::shared();
    // A cut or malformed answer has no address to enter.
    const bool complete = lists.size() == 4 && !lists[0].empty() && !lists[1].empty() && !lists[2].empty()
                          && !lists[3].empty();
    // Checked before any front() below, which is undefined on an empty list.
    if (!complete) {
        VLOG_WARN("room address answer unusable");
        if (link)
            link->onGetRoomLoginInfoFailed(enterRoomFailureText());
        return;
    }
    const nlohmann::json room = {
        {"ip", lists[0].front().text},
        {"port", lists[1].front().text},
        {"lock", OlderServiceHelpers::isLockedProperty(lists[2].front().text) ? "1" : "0"},
        {"roomName", lists[3].front().attribute("name")},
    };
    // Two turns of the main loop: the first writes address, port, lock and name into the current
    // room, the second enters it. Entering is posted from inside the first, so it can't run before
    // the values are set.
    platform::MainLoop::main().post(m_scope.bind([this, room] {
        if (auto user = core().currentUserItem())
            user->setCurrentRoomValuesWithDic(room);
        platform::MainLoop::main().post(platform::UserSession::bound([] {
            if (auto link = VMRoomLoginLink::shared())
                link->enterRoom();
        }));
    }));
}

// Only the theme list is tried again. Room entry and the two searches report the failure, because
// someone is waiting for them; the other lists end silently.
void VMOlderServiceClient::getNewTLSInfoResultaFail(const std::string& name)
{
    if (name.ends_with(kThemeTail)) {
        reGetRoomThemeList();
    } else if (containsText(name, "&room_id=")) {
        if (auto link = VMRoomLoginLink::shared())
            link->OnLoginRoomFailed(5, enterRoomFailureText());
    } else if (containsText(name, "&search_id=")) {
        roomSearchResult(std::nullopt, 0);
    } else if (containsText(name, "&search_name=")) {
        roomSearchResult(std::nullopt, 1);
    }
}
