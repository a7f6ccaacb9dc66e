// Fuzz target of the outside-login callbacks: any URL opened in the
// application, as the WeChat, QQ and Weibo libraries read their answers.
// Each URL is read by the library the first byte picks; what an answer
// carries reaches the asker as text, never past the URL's own bytes.
#include "platform/OutsideSdk.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

class QQAsker : public platform::OutsideSdk::TencentSessionDelegate {};

class WeiboAsker : public platform::OutsideSdk::WeiboSDKDelegate {
public:
    void didReceiveWeiboRequest(const std::string& description) override { bytes += description.size(); }
    void didReceiveWeiboResponse(const platform::OutsideSdk::WeiboResponse& response) override
    {
        bytes += response.accessToken.size() + response.userID.size();
    }
    size_t bytes = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    auto& sdk = platform::OutsideSdk::shared();
    static QQAsker qq;
    static const bool registered = [] {
        auto& shared = platform::OutsideSdk::shared();
        shared.registerWechat("wx1234567890");
        shared.registerWeibo("2045436852");
        shared.qqInitOAuth("100371282", &qq);
        return true;
    }();
    (void)registered;
    const std::string url(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
    case 0: {
        size_t carried = 0;
        (void)sdk.wechatHandleOpenURL(url, [&](const platform::OutsideSdk::WechatResp& resp) {
            carried = resp.code.size() + resp.state.size();
        });
        if (carried > url.size())
            __builtin_trap();
        break;
    }
    case 1:
        (void)sdk.qqHandleOpenURL(url);
        if (sdk.qqAccessToken().size() + sdk.qqOpenId().size() > 2 * 65536)
            __builtin_trap();
        break;
    default: {
        WeiboAsker weibo;
        (void)sdk.weiboHandleOpenURL(url, weibo);
        if (weibo.bytes > url.size())
            __builtin_trap();
        break;
    }
    }
    return 0;
}
