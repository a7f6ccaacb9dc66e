// Fuzz target of the account web service's answers, into a logged-in user
// with a listening delegate: the answers routed by the URL they answer
// (recharge, password, feedback, purchases, registration, push token, the
// outside accounts' passport answers and the Weibo account's XML) as the
// HTTP core hands them over, the QR-code login's answer, the photo upload's
// and the phone code's, and the account kernel's decoded records as the
// client takes them from its process. The device reads as offline: a good
// passport answer goes on to its account login as the client does, and that
// login stops there, before the account kernel, so nothing leaves the
// process. The first byte picks the reader.
#include "OfflineUser.h"
#include "account_service/VMParseWeiBoAmountItem.h"
#include "account_service/VMZORPWebClientDelegate.h"
#include "account_service/VMZORPWebClientManager.h"
#include "foundation/VMFormRequest.h"
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

struct ListeningDelegate : VMZORPWebClientDelegate {};

// The input after the selector cut at each NUL into at most `count` texts.
std::vector<std::string> texts(const std::string& text, size_t count)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (out.size() + 1 < count) {
        const size_t end = text.find('\0', start);
        if (end == std::string::npos)
            break;
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    out.push_back(text.substr(std::min(start, text.size())));
    out.resize(count);
    return out;
}

int32_t numberAt(const std::string& text, size_t at)
{
    uint32_t n = 0;
    for (size_t i = at; i < at + 4 && i < text.size(); ++i)
        n = n * 256 + static_cast<uint8_t>(text[i]);
    return static_cast<int32_t>(n);
}

void answerThroughCore(const std::string& url, const std::string& text)
{
    auto request = std::make_shared<VMFormRequest>(url, url);
    request->responseData.assign(text.begin(), text.end());
    VMZORPWebClientManager::defaultWebClient().receiveData(platform::Notification{url, request, nullptr});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 16384)
        return 0;
    auto& client = VMZORPWebClientManager::defaultWebClient();
    static const auto delegate = [] {
        offlineWithUserLoggedIn("account-web");
        VMUitily::defaultUitily().setNetWorkStatusOverride(0);
        auto listening = std::make_shared<ListeningDelegate>();
        VMZORPWebClientManager::defaultWebClient().setDelegate(listening);
        return listening;
    }();
    (void)delegate;
    // The purchases and the stored rooms add to the user's lists.
    logInFreshUser();
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto e = VMZORPWebClientManager::endpoints();
    switch (data[0] % 14) {
    case 0: answerThroughCore(e.recharge, text); break;
    case 1: answerThroughCore(e.changePassword, text); break;
    case 2: answerThroughCore(e.feedback + "?uid=1001&content=x", text); break;
    case 3: answerThroughCore(e.purchaseRecord, text); break;
    case 4: answerThroughCore(e.registerV3 + "account=a&pid=160", text); break;
    case 5: answerThroughCore(e.pushToken + "?ac=token&user_id=1001&pid=160", text); break;
    case 6: client.OnSubmitQRLoginResult(text); break;
    case 7: {
        int32_t photo = numberAt(text, 0);
        VMZORPWebClientManager::uploadResult(text, photo);
        break;
    }
    case 8: {
        VMParseWeiBoAmountItem item(text);
        item.parse();
        if (item.userName && item.userName->size() > text.size())
            __builtin_trap();
        answerThroughCore(e.weiboAccount + "?username=a&password=b", text);
        break;
    }
    case 9: answerThroughCore(e.qq + "o&access_token=t&pid=160", text); break;
    case 10: {
        const auto t = texts(text, 9);
        client.OnUserInfoWithUserID(1001, t[0], numberAt(t[8], 0), !t[8].empty(), 0, numberAt(t[8], 4),
                                    numberAt(t[8], 8), numberAt(t[8], 9), numberAt(t[8], 10), t[1], t[2], t[3], t[4], t[5]);
        client.OnChgUserInfoWithResult(numberAt(t[7], 0), numberAt(t[7], 1));
        break;
    }
    case 11: {
        const auto t = texts(text, 8);
        for (const auto& name : t)
            client.OnRoomID(numberAt(name, 0), name);
        client.OnStoreRoomList(int32_t(t.size()));
        client.OnUserValueWithUserid(1001, numberAt(t[0], 0));
        client.OnUserValueWithUserid(1001, numberAt(t[1], 0), numberAt(t[1], 1), numberAt(t[1], 2));
        client.OnStoreRoom(1001, numberAt(t[2], 0), uint8_t(numberAt(t[2], 1)), t[3]);
        break;
    }
    case 12: client.registerPhoneResult(text); break;
    case 13: {
        // The passport answers of the other outside accounts share one reader;
        // the URL that routes them there differs.
        const std::string vendors[] = {e.wechat, e.weiboToken + "?velm_uid=1", e.facebook + "?fb_uid=1",
                                       e.twitter + "?token=1-2"};
        answerThroughCore(vendors[data[0] / 14 % 4], text);
        break;
    }
    }
    platform::MainLoop::main().drain();
    return 0;
}
