// The gift catalogue: the live list (the shared URL loader, with the last
// answer kept under "GIFT_CACHE" and applied first) and the classic list of
// the current room (the older core's per-URL notifications), which serves as
// the retry when a list comes back empty. Catalogues are applied, and retries
// scheduled, on the main thread.
#include "room_service/VMRoomWebClientManager.h"
#include "web_api/NSObjectHTTP.h"

#include "foundation/VMFormRequest.h"
#include "foundation/VMWebClientManager.h"
#include "model/ModelContext.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMGiftItem.h"
#include "model/VMSourceGiftCategoryItem.h"
#include "foundation/WQExtension.h"
#include "platform/Bundle.h"
#include "platform/ImageCache.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/URLLoader.h"
#include "platform/UserDefaults.h"
#include "platform/Utf16.h"

#include <chrono>
#include <cstdio>
#include <utility>

namespace {

constexpr std::chrono::milliseconds kGiftListRetry{30000};
constexpr int32_t kProductId = 160;

// "host/path" from a host that ends in "/" and a path that begins with one.
std::string join(const std::string& host, std::string_view path)
{
    if (!host.empty() && host.back() == '/' && !path.empty() && path.front() == '/')
        path.remove_prefix(1);
    return host + std::string(path);
}

std::string giftListURL(const char* program, int64_t roomId)
{
    char query[160];
    std::snprintf(query, sizeof query, "/interface/%s?entry=%d&hall_id=%lld", program, kProductId,
        static_cast<long long>(roomId));
    return join(VMRoomWebClientManager::serviceHost("VMGiftListHost", "https://gift.velmora.com/"), query);
}

int64_t currentRoomId()
{
    auto room = model::currentRoom();
    return room ? room->ID : 0;
}

// A catalogue is a list of categories of which one holds a gift the room
// server can be asked for (a positive id of 32 bits). Anything else, an error
// page's JSON or "[]" among them, is no catalogue.
bool holdsAGift(const nlohmann::json& catalogue)
{
    if (!catalogue.is_array())
        return false;
    for (const auto& category : catalogue) {
        const auto& gifts = WQExtension::objectForKey(category, "gift_item");
        if (!category.is_object() || !gifts.is_array())
            continue;
        for (const auto& gift : gifts) {
            if (!gift.is_object())
                continue;
            const int64_t id = VMGiftItem(gift).ID;
            if (id > 0 && std::in_range<int32_t>(id))
                return true;
        }
    }
    return false;
}

// The part of a list URL up to and including "entry=", which every room's
// list shares.
std::string upToEntry(const std::string& url)
{
    const auto at = url.find("entry=");
    return at == std::string::npos ? url : url.substr(0, at + 6);
}

} // namespace

std::string VMRoomWebClientManager::serviceHost(const char* key, const char* fallback)
{
    return VMWebClientManager::secureHost(VMWebClientManager::setting(key, fallback));
}

std::string VMRoomWebClientManager::liveGiftListURL()
{
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    char query[96];
    // The time keeps every cache on the way from answering with an old copy.
    std::snprintf(query, sizeof query, "/list/props/gift.json?a=%f", now);
    return join(serviceHost("VMLiveWebHost", "https://live.velmora.com/"), query);
}

std::string VMRoomWebClientManager::classicGiftListURL(int64_t roomId)
{
    return giftListURL("getgiftlist.php", roomId);
}

std::string VMRoomWebClientManager::dynamicGiftListURL(int64_t roomId)
{
    return giftListURL("getgiftlist_dynamic.php", roomId);
}

std::string VMRoomWebClientManager::secondGiftListURL()
{
    return join(serviceHost("VMGiftServiceHost", "https://api.velmora.com/"), "/gift/interface/getgiftlist.html");
}

void VMRoomWebClientManager::LiveZovuGiftList()
{
    const std::string url = liveGiftListURL();
    const std::string cached = platform::UserDefaults::standard().stringForKey("GIFT_CACHE");
    if (!cached.empty())
        getGiftListResult(cached);
    platform::URLLoader::shared().dataTask(url, m_publicWork.bind([this](std::optional<std::vector<uint8_t>> data) {
        if (!data)
            return;
        std::string text(data->begin(), data->end());
        // Bytes that are no UTF-8 are no catalogue: the empty text retries.
        if (!platform::utf16::isValidUtf8(text))
            text.clear();
        onMain([text = std::move(text)](VMRoomWebClientManager& c) {
            // Only a catalogue replaces the cached one.
            if (!c.applyGiftList(text, false))
                return;
            platform::UserDefaults::standard().set("GIFT_CACHE", text);
            c.prefetchGiftImages();
        });
    }));
}

void VMRoomWebClientManager::prefetchGiftImages()
{
    auto room = model::currentRoom();
    if (!room)
        return;
    const auto categories = room->sourceGiftListCopy();
    if (categories.size() < 2 || !categories[1])
        return;
    for (const auto& gift : categories[1]->giftList) {
        if (!gift)
            continue;
        const std::string key = gift->giftImageURLPath();
        VLOG_DEBUG("item.giftImageURLPath=%s", key.c_str());
        // The picture's owner keeps its bytes, memory and disk, and the
        // picture it decoded for the gift panel; a gift that failed before
        // is asked for again with each catalogue.
        platform::ImageCache::shared().picture(key, true, [key](std::shared_ptr<const ui::UIImage> image) {
            if (image)
                VLOG_DEBUG("item.image=%s", key.c_str());
        });
    }
}

void VMRoomWebClientManager::GiftList()
{
    onMain([](VMRoomWebClientManager& c) { c.GiftListPart2(); });
}

void VMRoomWebClientManager::GiftListPart2()
{
    auto& web = VMWebClientManager::defaultWebClient();
    const std::string url = classicGiftListURL(currentRoomId());
    VLOG_DEBUG("%s [Line %d] url%s", __func__, __LINE__, url.c_str());
    web.APISessionFree(url, std::nullopt, weak_from_this());
}

void VMRoomWebClientManager::getGiftListResult(const std::string& text)
{
    applyGiftList(text, false);
}

void VMRoomWebClientManager::getLiveZovuGiftResult(const std::string& text)
{
    applyGiftList(text, true);
}

bool VMRoomWebClientManager::applyGiftList(const std::string& text, bool retryLive)
{
    if (!platform::MainLoop::main().isMainThread()) {
        // A catalogue and its retry belong to the main thread.
        onMain([text, retryLive](VMRoomWebClientManager& c) { c.applyGiftList(text, retryLive); });
        return false;
    }
    VLOG_DEBUG("getGiftListResult:%.200s", text.c_str());
    const auto catalogue = NSObjectHTTP::parseReply(text);
    if (!catalogue.is_discarded() && holdsAGift(catalogue)) {
        if (retryLive)
            VLOG_DEBUG("看这里");
        if (auto room = model::currentRoom())
            room->setSourceGiftListWithXMLData(catalogue);
        toDelegateNow([](VMRoomWebClientDelegate& d) { d.OnGetGiftListSuc(); });
        return true;
    }
    VLOG_WARN("gift list answer holds no gift: the catalogue in use stays, asked again later");
    afterDelay(kGiftListRetry, retryLive ? "LiveZovuGiftList" : "GiftList", [retryLive](VMRoomWebClientManager& c) {
        if (retryLive)
            c.LiveZovuGiftList();
        else
            c.GiftList();
    });
    return false;
}

void VMRoomWebClientManager::receiveData(const platform::Notification& notif)
{
    const auto* request = std::any_cast<std::shared_ptr<VMFormRequest>>(&notif.object);
    if (request == nullptr || !*request)
        return;
    const auto& bytes = (*request)->responseData;
    const std::string text = VMWebClientManager::replyText(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), true)
                                 .value_or("");
    const int64_t roomId = currentRoomId();
    const std::string& name = notif.name;
    const std::string dynamicURL = dynamicGiftListURL(roomId);
    const std::string classicURL = classicGiftListURL(roomId);
    // A list asked for another room (one left since) is not this room's catalogue.
    if (name.find(upToEntry(dynamicURL)) != std::string::npos && name == dynamicURL)
        getGiftListResult(text);
    if (name.find(upToEntry(classicURL)) != std::string::npos && name == classicURL)
        getGiftListResult(text);
    if (name.find(secondGiftListURL()) != std::string::npos)
        getGiftListResult(text);
    VMWebClientManager::defaultWebClient().removeRequest(*request);
}

void VMRoomWebClientManager::receiveErro(const platform::Notification& notif)
{
    const int64_t roomId = currentRoomId();
    const std::string& name = notif.name;
    std::string taken;
    if (name.find(upToEntry(dynamicGiftListURL(roomId))) != std::string::npos)
        taken = dynamicGiftListURL(roomId);
    else if (name.find(upToEntry(classicGiftListURL(roomId))) != std::string::npos)
        taken = classicGiftListURL(roomId);
    if (!taken.empty() && name.find(taken) != std::string::npos)
        afterDelay(kGiftListRetry, "GiftList", [](VMRoomWebClientManager& c) { c.GiftList(); });
}
