// The live room allocation of the HTTP core: the anchor's record in the
// allocation URL, and the reply that becomes the anchor's new current room.
// It lives with the web API because it reads and makes the data model's items.
#include "web_api/VMOlderServiceClient.h"

#include "model/VMCurrentUserItem.h"
#include "model/VMRoomItem.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/TextEncoding.h"
#include "web_api/ReplyReading.h"

#include <cctype>

namespace {

// The allocation service reads its record escaped the way the old URL kit
// did: every byte but letters, digits, "-" and "~" as %XX, so that "." and
// "_" are escaped too.
std::string escapeAllReserved(std::string_view bytes)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (unsigned char c : bytes) {
        if (std::isalnum(c) || c == '-' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

} // namespace

nlohmann::json VMOlderServiceClient::liveZovuRoomRecord(int64_t anchorId, const std::string& anchorName,
                                                      const std::string& title, const std::string& position,
                                                      const std::string& token, int32_t photoNum)
{
    nlohmann::json record = {{"anchorid", anchorId}};
    // The service decodes the name as GB18030; a name that cannot be written
    // so keeps its length as blanks.
    const std::string gb = platform::encoding::fromUtf8(anchorName, "GB18030");
    std::string escaped = gb.empty() ? std::string() : escapeAllReserved(gb);
    if (escaped.empty())
        escaped.assign(anchorName.size(), ' ');
    record["anchorname"] = escaped;
    record["anchortitle"] = title;
    record["positon"] = position;
    record["token"] = token;
    record["photonum"] = photoNum;
    return record;
}

std::optional<std::string> VMOlderServiceClient::DataTOjsonString(const nlohmann::json& dictionary)
{
    try {
        return dictionary.dump(2);
    } catch (const nlohmann::json::exception& error) {
        VLOG_WARN("Got an error: %s", error.what());
        return std::nullopt;
    }
}

std::string VMOlderServiceClient::liveZovuRoomURL(const nlohmann::json& record) const
{
    return core().listServiceHost() + "cgi-bin/allocate_room.fcgi?info=" + escapeAllReserved(DataTOjsonString(record).value_or(""));
}

void VMOlderServiceClient::applyLiveZovuRoom(std::shared_ptr<VMRoomItem> roomItem, VMApplyRoomResultBlock block)
{
    auto answer = [block](const nlohmann::json& info, bool success, int64_t ret) { block(info, success, ret); };
    auto user = core().currentUserItem();
    if (!roomItem || !user || user->ID == 0 || user->zorpToken.empty()) {
        VLOG_WARN("房间请求失败: no logged-in anchor");
        // The block is bound: it keeps its maker's rule.
        platform::MainLoop::main().post(platform::sessionFree([answer] { answer(nullptr, false, -1); }));
        return;
    }
    const auto record = liveZovuRoomRecord(user->ID, user->name(), roomItem->name, roomItem->position,
                                           user->zorpToken, user->storedPhoneNum());
    const std::string url = liveZovuRoomURL(record);
    VLOG_INFO("theUrl=%s", url.c_str());
    // A second press while the same allocation is on its way changes nothing.
    if (core().isRequestingWithBlockRequest(url, std::nullopt))
        return;
    std::weak_ptr<VMCurrentUserItem> anchor = user;
    core().APIBlockHander(url, std::nullopt,
                          platform::UserSession::bound([answer, roomItem, anchor](std::optional<std::string> text) {
                              VLOG_INFO("resutString=%s", text ? text->c_str() : "(none)");
                              nlohmann::json reply = ReplyReading::parsed(text);
                              if (!reply.is_object()) {
                                  VLOG_WARN("房间请求失败=%s", text ? "not a JSON object" : "no reply");
                                  answer(nullptr, false, -1);
                                  return;
                              }
                              if (const auto& ret = ReplyReading::member(reply, "ret");
                                  !ret.is_null() && ReplyReading::number(ret) != 0) {
                                  ReplyReading::debugDump("房间请求失败", ret);
                                  answer(nullptr, false, ret.is_number() ? ReplyReading::number(ret).value_or(-1) : -1);
                                  return;
                              }
                              if (auto user = anchor.lock())
                                  user->setUpCurrentRoomItemWithRoomItem(*roomItem);
                              ReplyReading::debugDump("LIVE_APPLY_ROOM", reply);
                              answer(reply, true, 0);
                          }));
}
