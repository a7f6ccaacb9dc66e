// The account client's screen: every result the account client reports.
// Every method is optional (empty here) and arrives on the main thread. The
// account client holds one delegate without owning it and reads it again at
// each delivery.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class VMUserItem;

class VMZORPWebClientDelegate {
public:
    virtual ~VMZORPWebClientDelegate() = default;

    // Every login outcome: a client code (100, 102, 104-107, 1000, 1001) or
    // the server's result (1 success), the logged-in user's id, the reason.
    virtual void OnLoginWithType(int32_t code, int64_t userId, const std::optional<std::string>& failReason) {}
    virtual void OnChgUserInfo(bool saved, const std::string& reason, int32_t type) {}
    virtual void OnChgUserPhoto(int32_t result) {}
    virtual void OnRegisterResult(int64_t code, const std::string& errorMessage) {}
    virtual void OnRegisterPhoneResult(int64_t code, const std::string& errorMessage) {}
    // The parsed reply, or nil (null json) without one; a failure's text.
    virtual void OnSubmitQRLoginResult(const nlohmann::json& result) {}
    virtual void OnChangePassword(int32_t code) {}
    virtual void OnRecharge(int32_t code) {}
    virtual void OnFeedBackResult(bool success) {}
    virtual void OnGetPurchaseList(bool complete) {}
    virtual void OnUserInfo(int64_t userId) {}
    virtual void OnUserInfoFail(int64_t userId) {}
    virtual void OnZORPUserValueOfUserLevel(int64_t userId) {}
    virtual void OnZORPUserBalance() {}
    virtual void OnStoreRoom(int64_t roomId, int32_t type, bool isSuc) {}
    virtual void OnGetUserInfo(const std::vector<std::shared_ptr<VMUserItem>>& users) {}
    virtual void OnUserSequeezeLogOut(int64_t userId) {}
};
