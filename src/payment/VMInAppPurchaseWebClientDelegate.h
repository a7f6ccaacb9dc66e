// What the older purchase manager tells its delegate (the recharge screen):
// tiers that became available, purchase outcomes, refused receipts, the
// single-tier check and the order replies of the other pay channels. Every
// method is optional. Called on the main thread.
#pragma once

#include "model/VMInAppPurchaseProductItem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class VMInAppPurchaseWebClientDelegate {
public:
    virtual ~VMInAppPurchaseWebClientDelegate() = default;

    // The tiers, or nothing when none could be had.
    virtual void OnEffectiveProducts(const std::optional<std::vector<VMInAppPurchaseProductItem>>& products)
    {
        (void)products;
    }
    // An empty queue update (result 4).
    virtual void OnFailedTransactionResult(const std::optional<std::string>& productId, int32_t result)
    {
        (void)productId;
        (void)result;
    }
    virtual void OnSucTransaction(const std::string& productId) { (void)productId; }
    // A failed purchase (tier identifier or nothing, result, no reason) or a
    // refused receipt (transaction id, 20, the service's reason).
    virtual void OnFailedTransactionResultReasonContent(const std::optional<std::string>& identifier, int32_t result,
                                                        const std::optional<std::string>& reasonContent)
    {
        (void)identifier;
        (void)result;
        (void)reasonContent;
    }
    virtual void OnResultCanRechangeWithProduct(bool allowed, const std::string& reason, const std::string& productID)
    {
        (void)allowed;
        (void)reason;
        (void)productID;
    }
    // The order replies as they came (empty after a failed payeco order).
    virtual void OnGetOderDic(const std::vector<uint8_t>& data) { (void)data; }
    virtual void OnGetWeixinOderDic(const std::vector<uint8_t>& data) { (void)data; }
    virtual void OnPPOderDic(const std::vector<uint8_t>& data) { (void)data; }
    virtual void onWebData(const std::vector<uint8_t>& data) { (void)data; }
};
