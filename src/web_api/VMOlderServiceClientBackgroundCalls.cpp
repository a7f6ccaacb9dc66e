// The HTTP core's background calls: the VIP mic photos of the current room,
// the problem upload and the auto-login token. Each runs one request off the
// main thread and hands its result to the main thread. They go past the
// request layer; the HTTP client drops an answer that comes after the session
// that asked has ended, before it reaches a model item, screen or block.
#include "web_api/VMOlderServiceClient.h"

#include "foundation/IdentifierAddition.h"
#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMStringCategory.h"
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientDelegate.h"
#include "foundation/WQDigest.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMMicInfoItem.h"
#include "model/VMUserItem.h"
#include "platform/HttpClient.h"
#include "web_api/OlderServiceHelpers.h"
#include "web_api/ReplyReading.h"
#include "web_api/ServerURL.h"

#include <cstdio>
#include <ctime>

namespace {

using nlohmann::json;
constexpr std::chrono::seconds kTokenTimeout{15};

// The upload service checks its signature with this word (a distribution
// setting; the word it was first deployed with as default).
std::string problemSignWord() { return OlderServiceHelpers::settingOr("problemSignWord", "velmorap"); }

// Local time as seconds since 1970, the form the upload service signs.
std::string localSeconds()
{
    const double now = OlderServiceHelpers::now();
    const std::time_t t = static_cast<std::time_t>(now);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::snprintf(text, sizeof(text), "%0.f", now + static_cast<double>(local.tm_gmtoff));
    return text;
}

} // namespace

void VMOlderServiceClient::getVIPDetailInfo()
{
    const auto user = core().currentUserItem();
    const auto room = user ? user->currentRoomItem() : nullptr;
    auto request = platform::HttpRequest::post(ServerURL::olderHost("VMVipPhotoHost") + "ios/list/get_MicPhoto.php",
                                               "hall_id=" + std::to_string(room ? room->ID : 0),
                                               "application/x-www-form-urlencoded");
    platform::HttpClient::shared().send(
        std::move(request), platform::UserSession::bound([this, room](platform::HttpResponse& response) {
            const std::string text(response.text());
            if (text == "null")
                return;
            const json photos = NSObjectHTTP::parseReply(text);
            if (photos.is_array() && room) {
                for (const auto& entry : photos) {
                    if (!entry.is_object())
                        continue;
                    auto speaker
                        = room->userItemWithId(VMNSNULLCategory::longLongValue(entry.value("user_id", json())));
                    auto mic = speaker ? room->micInfoItemWithMicIndex(speaker->micIndex) : nullptr;
                    if (const auto speaking = mic ? mic->speakerUserItem() : nullptr)
                        speaking->picUrl = VMNSNULLCategory::stringValue(entry.value("pic", json()));
                }
            }
            if (auto screen = core().delegate())
                screen->OnVIPInfoUpdateSuc();
        }));
}

void VMOlderServiceClient::postProblemData(const std::vector<uint8_t>& data, int64_t problemId, int32_t problemType)
{
    const auto user = core().currentUserItem();
    const auto room = user ? user->currentRoomItem() : nullptr;
    const std::string userId = std::to_string(user ? user->ID : 0);
    const std::string roomId = std::to_string(room ? room->ID : 0);
    const std::string size = std::to_string(static_cast<int32_t>(data.size()));
    const std::string dt = localSeconds();
    const std::string code = WQDigest::md5Digest(userId + size + roomId + std::to_string(problemId)
                                                 + std::to_string(problemType) + dt + problemSignWord());
    auto request = platform::HttpRequest::post(
        ServerURL::olderHost("VMUploadHost") + "FlashImageCropper/upload.php?uid=" + userId + "&size=" + size
            + "&suid=" + std::to_string(problemId) + "&code=" + code + "&hid=" + roomId
            + "&type=" + std::to_string(problemType) + "&dt=" + dt,
        std::string(data.begin(), data.end()), "Content-Type:application/x-www-form-urlencoded");
    platform::HttpClient::shared().send(
        std::move(request), platform::UserSession::bound([this](platform::HttpResponse& response) {
            const json reply = NSObjectHTTP::parseReply(response.text());
            if (auto screen = core().delegate())
                screen->OnProblemResult(ReplyReading::member(reply, "code"), ReplyReading::member(reply, "msg"));
        }));
}

void VMOlderServiceClient::getGameTokenWithDic(
    const nlohmann::json&, platform::BoundCall<void(const std::optional<nlohmann::json>&)> blockHandle)
{
    const auto user = core().currentUserItem();
    const std::string clientKey = VMStringCategory::encodeURL(VMUitily::defaultUitily().getCurrentPassRSApass().value_or(""));
    auto request = platform::HttpRequest::post(ServerURL::olderHost("VMOpenHost") + "site/autoLogin",
                                               "&userId=" + std::to_string(user ? user->ID : 0) + "&clientKey="
                                                   + clientKey + "&mac=" + IdentifierAddition::macaddress(),
                                               "application/x-www-form-urlencoded");
    request.timeout = kTokenTimeout;
    platform::HttpClient::shared().send(std::move(request),
                                        platform::UserSession::bound([blockHandle](platform::HttpResponse& response) {
                                            // No reply and a reply that is no JSON are the same failure: nothing.
                                            auto reply = NSObjectHTTP::parseReply(response.text());
                                            if (reply.is_discarded()) {
                                                blockHandle(std::nullopt);
                                                return;
                                            }
                                            blockHandle(reply);
                                        }));
}
