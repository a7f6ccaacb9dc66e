// Small values the screens ask for before they act: the danmaku price and
// whether an anchor is on mic and where.
#include "web_api/NSObjectXX.h"

#include "web_api/ServerURL.h"
#include "web_api/XXReplyFields.h"

#include "foundation/VMWebClientManager.h"
#include "model/VMUserItem.h"
#include "platform/HttpClient.h"
#include "platform/UserDefaults.h"

using namespace XXReplyFields;

namespace {

std::string listService(const char* program)
{
    return VMWebClientManager::defaultWebClient().listServiceHost() + "cgi-bin/" + program;
}

} // namespace

void NSObjectXX::getDanmuPrice()
{
    m_http.GET(
        ServerURL::apiHost() + "gift/interface/danmu.html", nullptr, 2, false,
        [](const HTTPOperation&, nlohmann::json& reply) {
            const auto& data = field(reply, "data");
            if (codeOf(reply, "code") != 1 || !data.is_array() || data.empty() || !data[0].is_object())
                return;
            platform::UserDefaults::standard().set("getDanmuPrice", intOf(data[0], "price"));
        },
        {});
}

void NSObjectXX::GetAnchorLiveStatus(int64_t anchorId, XXSuccessCallback callBack)
{
    if (anchorId <= 0)
        return;
    m_http.GET(
        listService("anchor_stype.fcgi"), {{"anchorid", anchorId}, {"pid", 160}}, 0, false,
        [callBack](const HTTPOperation&, nlohmann::json& reply) {
            if (!callBack)
                return;
            if (codeOf(reply, "ret") != 1)
                return callBack(false, kAnchorNotOnMicText);
            callBack(true, field(reply, "info"));
        },
        [callBack](const HTTPOperation&, const std::optional<NSErrorHTTP>&) {
            if (callBack)
                callBack(false, kAnchorNotOnMicText);
        });
}

void NSObjectXX::GetAnchorLiveInfo(int64_t anchorId, XXSuccessCallback callBack)
{
    if (anchorId <= 0)
        return;
    m_http.GET(
        listService("anchor_detail.fcgi"), {{"anchorid", anchorId}}, 0, false,
        [callBack](const HTTPOperation&, nlohmann::json& reply) {
            if (!callBack)
                return;
            // An entry without "ret" is no answer of the service, whatever it holds.
            if (codeOf(reply, "ret") != 0)
                return callBack(false, kAnchorNotOnMicText);
            callBack(true, reply);
        },
        [callBack](const HTTPOperation&, const std::optional<NSErrorHTTP>&) {
            if (callBack)
                callBack(false, kAnchorNotOnMicText);
        });
}

void NSObjectXX::GetAnchorList(int64_t familyId, int32_t page, XXUserListCallback callBack)
{
    if (familyId <= 0)
        return;
    m_http.GET(
        // Written out in this order ("limit" first): never sorted.
        platform::HttpRequest::get(listService("get_anchor_list.fcgi"),
                                   {{"limit", "10"}, {"familyid", std::to_string(familyId)},
                                    {"pageid", std::to_string(page)}})
            .url,
        nullptr, 0, false,
        [callBack](const HTTPOperation&, nlohmann::json& reply) {
            if (!callBack)
                return;
            const auto& info = field(reply, "info");
            if (codeOf(reply, "ret") != 0 || !(info.is_array() || info.is_null()))
                return callBack(false, {}, "");
            std::vector<std::shared_ptr<VMUserItem>> anchors;
            for (const auto& entry : info) {
                if (!entry.is_object())
                    continue;
                auto user = std::make_shared<VMUserItem>();
                user->ID = int64Of(entry, "id");
                user->setName(URLDecodedString(field(entry, "name")));
                user->setPhoneNum(intOf(entry, "phid"));
                user->familyID = int64Of(entry, "familyid");
                user->familyName = textOf(entry, "familyname");
                anchors.push_back(std::move(user));
            }
            callBack(true, std::move(anchors), "");
        },
        [callBack](const HTTPOperation&, const std::optional<NSErrorHTTP>&) {
            if (callBack)
                callBack(false, {}, "");
        });
}
