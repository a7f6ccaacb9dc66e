// The version check, the recommendation files (apps, rooms, activities), the
// popular anchors and the room configuration lookup of the HTTP core; and the
// one table that sends each older service's reply to its handler.
#include "web_api/VMOlderServiceClient.h"

#include "foundation/NSDictionaryActivitySort.h"
#include "foundation/VMFormRequest.h"
#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMStringCategory.h"
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientDelegate.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMRecommentAppItem.h"
#include "model/VMRecommentAppListParseItem.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/UserDefaults.h"
#include "web_api/OlderServiceHelpers.h"
#include "web_api/ReplyReading.h"
#include "web_api/ServerURL.h"

#include <algorithm>

namespace {

using OlderServiceHelpers::product;
using ReplyReading::parsed;

// In seconds, so at most one activity request per hour after a successful answer.
constexpr double kActivityInterval = 3600;

// Serves twice: as the request's URL and as the name its reply must equal in olderServiceReply().
// Both must yield the same string, or the reply finds no row.
std::string recommendRoomsURL() { return ServerURL::olderHost("VMStaticFileHost") + "xml/recommend_hall_" + product() + ".json"; }
std::string activityURL() { return ServerURL::olderHost("VMStaticFileHost") + "xml/client_event_" + product() + ".json"; }

// How a handler takes its reply: the GB18030 text, the raw bytes, or the
// request itself (the list service and the anchor index read their own).
enum class Takes { GbText, Bytes, Request };

// How the older services' replies are told apart: the first row whose part
// the notification name holds (or equals) handles the reply and its failure.
// A handler gets nothing for a failure.
struct ReplyRow {
    // Either a fragment of the URL or, with whole set, all of it.
    std::string part;
    bool whole;  // the name must equal the part
    Takes takes;
    // Null in the rows that take the request itself; those are sent on by name and must never be
    // called through this pointer.
    void (VMOlderServiceClient::*handle)(const std::optional<std::string>&);
    // When false, a failure ends without the handler being called.
    bool handlesFailure;
};

} // namespace

// Matches the reply by name, hands it on in the form its row asks for, then lets the core drop the
// request.
void VMOlderServiceClient::olderServiceReply(const platform::Notification& notif, bool failed)
{
    // The pointer form of any_cast gives null instead of throwing when the notification carries
    // something else.
    const auto* found = std::any_cast<std::shared_ptr<VMFormRequest>>(&notif.object);
    const std::shared_ptr<VMFormRequest> request = found ? *found : nullptr;
    // A success without its request has no data to read. A failure may go on, since its name is
    // enough to find the handler.
    if (!failed && !request)
        return;
    std::string name = notif.name;
    // Takes off the five letters of "Error", so "x.jsonError" becomes "x.json". Without this the
    // rows that need an equal name would never match a failure.
    if (failed && name.ends_with("Error"))
        name.resize(name.size() - 5);

    using M = VMOlderServiceClient;
    // The first match wins, so a more specific part has to stand above a general one. Note the
    // spelling: "fcgi-bin" and "fcgi_bin" are different paths here, and both are in use.
    const std::vector<ReplyRow> rows = {
        {"cgi-bin/get_update_info.fcgi?", false, Takes::GbText, &M::OnVersionUpdate, false},
        {"fcgi_bin/get_hall_info.fcgi?id", false, Takes::Bytes, &M::OnGetRoomInfo, true},
        {"xml/iphone_recommend_app.xml", false, Takes::Bytes, &M::OnRecommentAppList, false},
        {"fcgi_bin/get_hot_anchors.fcgi?product=", false, Takes::GbText, &M::OnPopularityAnchorList, true},
        {"fcgi-bin/get_listinfo.fcgi?p_id=", false, Takes::Request, nullptr, true},
        {recommendRoomsURL(), true, Takes::GbText, &M::RecommentRoomList, true},
        {activityURL(), true, Takes::GbText, &M::ActivityList, true},
        {ServerURL::olderHost("VMAnchorIndexHost") + "fcgi_bin/", false, Takes::Request, nullptr, true},
    };
    for (const auto& row : rows) {
        // Reads as one question with two forms: an unequal name for whole rows, a missing part for
        // the others, skips the row.
        if (row.whole ? name != row.part : name.find(row.part) == std::string::npos)
            continue;
        // Leaves the loop but not the method, so the request is still removed below.
        if (failed && !row.handlesFailure)
            break;
        if (row.takes == Takes::Request) {
            // Parsed one turn of the main loop later, as the core always did.
            const bool list = row.part.find("get_listinfo") != std::string::npos;
            // Copied now, because the work is posted for later and by then the core has already
            // been told to drop the request. A failure without a request gives empty bytes and no
            // text.
            std::vector<uint8_t> bytes = request ? request->responseData : std::vector<uint8_t>();
            std::optional<std::string> text;
            if (request)
                text = request->responseString();
            platform::MainLoop::main().post(m_scope.bind([this, list, failed, name, bytes = std::move(bytes), text] {
                if (list)
                    failed ? getNewTLSInfoResultaFail(name) : getNewTLSInfoResulta(name, bytes);
                else
                    failed ? OnHotUserUrlInfoResultaError(name) : OnHotUserUrlInfoResulta(name, text);
            }));
        } else if (failed) {
            (this->*row.handle)(std::nullopt);
        } else if (row.takes == Takes::Bytes) {
            (this->*row.handle)(std::string(OlderServiceHelpers::bytesView(request->responseData)));
        } else {
            (this->*row.handle)(OlderServiceHelpers::gbText(request->responseData));
        }
        break;
    }
    // Reached for unknown names and ignored failures too; an early return in the loop above would
    // leave the request with the core.
    if (request)
        core().removeRequest(request);
}

// --- Requests ----------------------------------------------------------------------

void VMOlderServiceClient::getVelmoraVersionIsCheckNetWork(bool)
{
    sendOlder(ServerURL::olderHost("VMVersionHost") + "cgi-bin/get_update_info.fcgi?p_id=" + product() + "&ver="
                  + core().currentVersion,
              std::nullopt);
}

void VMOlderServiceClient::getRecommentAppList()
{
    sendOlder(ServerURL::olderHost("VMStaticFileHost") + "xml/iphone_recommend_app.xml", std::nullopt);
}

void VMOlderServiceClient::getRecommentRoomList()
{
    // A list already held by the user is never asked for again; only an empty one leads to a
    // request.
    if (auto user = core().currentUserItem(); user && !user->recommentRoomList.empty())
        return;
    sendOlder(recommendRoomsURL(), std::nullopt);
}

void VMOlderServiceClient::getActivityList()
{
    // ActivityList() writes this stamp only when a text arrived, so a failed request doesn't start
    // the hour and the next call asks again.
    const double last = platform::UserDefaults::standard().doubleForKey("ActivityListTime");
    if (OlderServiceHelpers::now() - last <= kActivityInterval) {
        VLOG_INFO("数据间隔小忽略该推活动请求");
        return;
    }
    sendOlder(activityURL(), std::nullopt);
}

void VMOlderServiceClient::getPopularityAnchorList()
{
    sendOlder(ServerURL::olderHost("VMPopularAnchorHost") + "fcgi_bin/get_hot_anchors.fcgi?product=" + product()
                  + "&role=10",
              std::nullopt);
}

void VMOlderServiceClient::getRoomInfo(int64_t roomId)
{
    sendOlder(ServerURL::olderHost("VMRoomConfigHost") + "fcgi_bin/get_hall_info.fcgi?id=" + std::to_string(roomId),
              std::nullopt);
}

void VMOlderServiceClient::receiveRemoteNotification(const nlohmann::json& payload)
{
    // For a payload that isn't an object, end() stands in for "not found", so a single test covers
    // both cases.
    const auto aps = payload.is_object() ? payload.find("aps") : payload.end();
    if (aps == payload.end() || !aps->is_object())
        return;
    // Only the number 1 starts the version check: {"aps":{"type":1}} does, the string "1" doesn't.
    const auto type = aps->find("type");
    if (type != aps->end() && type->is_number() && ReplyReading::number(*type) == 1)
        getVelmoraVersionIsCheckNetWork(true);
}

// Called for a failure as well as for an empty list; both count towards the same limit until a
// list with entries resets the counter.
void VMOlderServiceClient::reGetPopularityAnthorList()
{
    if (!OlderServiceHelpers::retryLater(m_popularRetries, this, "getPopularityAnchorList",
                                   m_scope.bind([this] { getPopularityAnchorList(); })))
        VLOG_WARN("popular anchors: no answer after %d tries, not asked again", maxServiceRetries);
}

// --- State -------------------------------------------------------------------------

bool VMOlderServiceClient::hasNewVersion() const { return core().currentVersion != nnewVersion; }

// Compares by name only, so a changed text under an old name isn't new. With A and B before, a
// list of B and C gives true, and a list of just A gives false, as a vanished activity is no news.
bool VMOlderServiceClient::hasNewActivity() const
{
    using ReplyReading::entries;
    if (periousActivityList.is_null())
        return !entries(activityList).empty();
    if (entries(activityList).empty())
        return false;
    if (entries(periousActivityList).empty())
        return true;
    // An entry without a name yields null, and null equals null, so it counts as known once the
    // earlier list has a nameless entry too.
    auto nameOf = [](const nlohmann::json& activity) {
        return activity.is_object() && activity.contains("name") ? activity["name"] : nlohmann::json();
    };
    for (const auto& activity : activityList) {
        const auto name = nameOf(activity);
        const bool known = std::any_of(periousActivityList.begin(), periousActivityList.end(),
                                       [&](const nlohmann::json& old) { return nameOf(old) == name; });
        if (!known)
            return true;
    }
    return false;
}

// With both lists equal, hasNewActivity() finds each name again and answers false until another
// list arrives.
void VMOlderServiceClient::newActivityIsRead() { periousActivityList = activityList; }

// A stable sort, so apps with the same ascIndex keep the order they had in the list.
void VMOlderServiceClient::sortRecommentAppList()
{
    std::stable_sort(appList.begin(), appList.end(),
                     [](const auto& a, const auto& b) { return a && b && a->ascIndex < b->ascIndex; });
}

// --- Answers -------------------------------------------------------------------------

void VMOlderServiceClient::OnVersionUpdate(const std::optional<std::string>& text)
{
    if (!text)
        return;
    const auto values = VMStringCategory::keyValues(*text);
    if (values.empty())
        return;
    auto value = [&values](const char* key) {
        auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    };
    // Stored before the comparison below, because hasNewVersion() reads it later, whether or not
    // the screen is told now.
    nnewVersion = value("update_ver");
    updateContent = value("wnd_detail");
    // A missing "wnd_detail" reads as empty, so the user still gets a general text instead of a
    // blank notice.
    if (updateContent.empty())
        updateContent = platform::Bundle::main().localizedString("ERROR_GET_UPDATE_VERSION", "已有新版本，请尽快升级!");
    if (nnewVersion == core().currentVersion)
        return;
    if (auto screen = core().delegate())
        screen->OnVersionUpdate(updateContent, VMNSNULLCategory::intValue(nlohmann::json(value("update_type"))));
}

void VMOlderServiceClient::OnRecommentAppList(const std::optional<std::string>& bytes)
{
    if (!bytes)
        return;
    VMRecommentAppListParseItem parser(*bytes);
    parser.parse();
    // If the parser yields no list, the earlier one stays, and the screen is given that one again.
    if (parser.appList)
        appList = *parser.appList;
    if (auto screen = core().delegate())
        screen->OnRecommentAppList(appList);
}

void VMOlderServiceClient::RecommentRoomList(const std::optional<std::string>& text)
{
    if (!text)
        return;
    if (auto user = core().currentUserItem())
        user->setRecommentRoomListWithList(parsed(text));
    if (auto screen = core().delegate())
        screen->OnRecommentRoomList();
}

void VMOlderServiceClient::ActivityList(const std::optional<std::string>& text)
{
    auto screen = core().delegate();
    // On failure the lists and the stamp stay as they were; the screen only learns that nothing
    // new came.
    if (!text) {
        if (screen)
            screen->OnActivityList(false);
        return;
    }
    platform::UserDefaults::standard().set("ActivityListTime", OlderServiceHelpers::now());
    // Must happen before activityList is replaced, or hasNewActivity() would compare the new list
    // with itself.
    periousActivityList = activityList;
    nlohmann::json list = parsed(text);
    // Anything but an array becomes an empty one, so the sort and the later loops have a list to
    // work on.
    if (!list.is_array())
        list = nlohmann::json::array();
    // The helper answers in three ways, and "< 0" turns that into the "comes before" that the sort
    // expects. Entries it rates as equal keep the service's order.
    std::stable_sort(list.begin(), list.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
        return NSDictionaryActivitySort::sortActivityList(a, b) < 0;
    });
    activityList = list;
    VMUitily::defaultUitily().recodeListAtDocuments(activityList, "path_activityList");
    if (screen)
        screen->OnActivityList(true);
}

// A failure only schedules another try. An empty list does that too, but is also stored and shown,
// so the screen may be called again when a later try succeeds.
void VMOlderServiceClient::OnPopularityAnchorList(const std::optional<std::string>& text)
{
    if (!text) {
        reGetPopularityAnthorList();
        return;
    }
    popularityAntorList = parsed(text);
    if (VMNSNULLCategory::count(popularityAntorList) == 0)
        reGetPopularityAnthorList();
    else
        m_popularRetries = 0;
    if (auto screen = core().delegate())
        screen->OnPopularityAnchorList(popularityAntorList);
}

// Feeds two listeners: the screen gets parsed key-value pairs, the media link the raw bytes. Only
// the media link hears of a failure, as nullopt; an empty reply reaches neither.
void VMOlderServiceClient::OnGetRoomInfo(const std::optional<std::string>& bytes)
{
    auto media = core().mediaNetworkLink();
    if (!bytes) {
        if (media)
            media->OnGetRoomMicCifInfo(std::nullopt);
        return;
    }
    if (bytes->empty())
        return;
    if (auto screen = core().delegate())
        screen->OnGetRoomInfo(VMStringCategory::keyValues(*bytes));
    if (media)
        media->OnGetRoomMicCifInfo(*bytes);
}
