// The front of the newer Weibo SDK: registers the app with it once, asks it
// for an authorization, and hands its answers to the account client. One
// instance, made on first use; main thread (the SDK calls back there).
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

class VMNewWeiboSSO {
public:
    static VMNewWeiboSSO& instance();

    void openSSO();
    // The SDK's callbacks.
    void didReceiveWeiboRequest(const std::string& request);
    void didReceiveWeiboResponse(int32_t statusCode, const nlohmann::json& userInfo);

    // Never sent anything; kept as the SDK front's own delegate slot.
    std::weak_ptr<void> delegate;

private:
    VMNewWeiboSSO();
};
