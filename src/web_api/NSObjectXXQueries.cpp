// Small values the screens ask for before they act: the danmaku price and
// whether an anchor is on mic and where.
#include "web_api/NSObjectXX.h"

#include "web_api/ReplyReading.h"
#include "web_api/ServerURL.h"

#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMUserItem.h"
#include "platform/HttpClient.h"
#include "platform/UserDefaults.h"

using ReplyReading::integer;
using ReplyReading::integer32;
using ReplyReading::member;
using ReplyReading::number;
using VMNSNULLCategory::stringValue;

namespace {

// The host must already end in a slash, since "cgi-bin/" is joined straight onto it.
std::string listService(const char* program)
{
    return VMWebClientManager::defaultWebClient().listServiceHost() + "cgi-bin/" + program;
}

} // namespace

// There is no callback: the price reaches its readers only through the "getDanmuPrice" entry in
// the user defaults. The failure block is empty and a reply that can't be read returns early, so
// in both cases the value stored before stays in place.
void NSObjectXX::getDanmuPrice()
{
    m_http.GET(
        ServerURL::apiHost() + "gift/interface/danmu.html", nullptr, 2, false,
        NSObjectHTTP::block([](const HTTPOperation&, nlohmann::json& reply) {
            const auto& data = member(reply, "data");
            // The order matters: data[0] may be touched only once data is known to be a non-empty
            // array, because indexing a constant json array past its end is undefined.
            if (ReplyReading::code(reply) != 1 || !data.is_array() || data.empty() || !data[0].is_object())
                return;
            platform::UserDefaults::standard().set("getDanmuPrice", integer32(member(data[0], "price")));
        }),
        {});
}

void NSObjectXX::GetAnchorLiveStatus(int64_t anchorId, XXSuccessCallback callBack)
{
    // An id of zero or less ends here without a request and without calling callBack, so a screen
    // must not wait for an answer in that case.
    if (anchorId <= 0)
        return;
    m_http.GET(
        listService("anchor_stype.fcgi"), {{"anchorid", anchorId}, {"pid", 160}}, 0, false,
        NSObjectHTTP::block([callBack](const HTTPOperation&, nlohmann::json& reply) {
            if (!callBack)
                return;
            // This program reports success as "ret" 1, while anchor_detail.fcgi below reports it
            // as 0. A reply without "ret" compares unequal to 1 and takes the failure path too.
            if (number(member(reply, "ret")) != 1)
                return callBack(false, kAnchorNotOnMicText);
            callBack(true, member(reply, "info"));
        }),
        NSObjectHTTP::block([callBack](const HTTPOperation&, const std::optional<NSErrorHTTP>&) {
            if (callBack)
                callBack(false, kAnchorNotOnMicText);
        }));
}

void NSObjectXX::GetAnchorLiveInfo(int64_t anchorId, XXSuccessCallback callBack)
{
    // As with the status call, a bad id gets no answer at all.
    if (anchorId <= 0)
        return;
    m_http.GET(
        listService("anchor_detail.fcgi"), {{"anchorid", anchorId}}, 0, false,
        NSObjectHTTP::block([callBack](const HTTPOperation&, nlohmann::json& reply) {
            if (!callBack)
                return;
            // An entry without "ret" is no answer of the service, whatever it holds.
            if (number(member(reply, "ret")) != 0)
                return callBack(false, kAnchorNotOnMicText);
            // The whole reply is handed over, "ret" included, where GetAnchorLiveStatus passes
            // only "info".
            callBack(true, reply);
        }),
        NSObjectHTTP::block([callBack](const HTTPOperation&, const std::optional<NSErrorHTTP>&) {
            if (callBack)
                callBack(false, kAnchorNotOnMicText);
        }));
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
        NSObjectHTTP::block([callBack](const HTTPOperation&, nlohmann::json& reply) {
            if (!callBack)
                return;
            const auto& info = member(reply, "info");
            // A null "info" counts as success with no anchors, since the loop below runs zero
            // times over null. An object or a string there is refused.
            if (number(member(reply, "ret")) != 0 || !(info.is_array() || info.is_null()))
                return callBack(false, {}, "");
            std::vector<std::shared_ptr<VMUserItem>> anchors;
            for (const auto& entry : info) {
                // Entries that are not objects are dropped, so the result can be shorter than the
                // service's page of ten.
                if (!entry.is_object())
                    continue;
                auto user = std::make_shared<VMUserItem>();
                user->ID = integer(member(entry, "id"));
                // Only the name is percent-decoded; "familyname" is taken as it stands.
                user->setName(URLDecodedString(member(entry, "name")));
                user->setPhoneNum(integer32(member(entry, "phid")));
                user->familyID = integer(member(entry, "familyid"));
                user->familyName = stringValue(member(entry, "familyname"));
                anchors.push_back(std::move(user));
            }
            callBack(true, std::move(anchors), "");
        }),
        NSObjectHTTP::block([callBack](const HTTPOperation&, const std::optional<NSErrorHTTP>&) {
            if (callBack)
                callBack(false, {}, "");
        }));
}
