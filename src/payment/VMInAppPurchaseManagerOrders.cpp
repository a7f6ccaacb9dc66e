// The older manager's side business: the tier queries of the older pay
// service, the pay-type table, the orders of payeco, WeChat pay, PP pay and
// the VIP service, and the routing of every reply to the delegate.
#include "payment/VMInAppPurchaseManager.h"
#include "web_api/NSObjectHTTP.h"

#include "foundation/IdentifierAddition.h"
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "foundation/WQDigest.h"
#include "model/VMCurrentUserItem.h"
#include "platform/Log.h"
#include "web_api/OlderServiceHelpers.h"
#include "web_api/ServerURL.h"

#include <cmath>
#include <cstdio>

namespace {

struct PayType {
    const char* name;
    const char* type;
    const char* image;
};

// Row order matters, because getPayType and getPayTypeName count positions, not types: in the full
// table index 3 is the row of type 6 and index 4 the row of type 5. The types must parse as
// numbers, since withoutFirstOfType reads them with std::stoi.
constexpr PayType kPayTypes[] = {
    {"苹果充值", "0", "pay_apple"},
    {"^_^银行卡快捷支付^_^", "1", "pay_yinhangCard"},
    {"微信支付", "2", "pay_weixin"},
    {"银行卡快捷支付", "6", "pay_pp"},
    {"移动充值卡充值", "5", "pay_yidongka"},
};

int64_t loggedInId()
{
    auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    return user ? user->ID : 0;
}

bool offline() { return VMUitily::defaultUitily().examineNetWorkStatus() == 0; }

// The table without the first row of the given type.
nlohmann::json withoutFirstOfType(nlohmann::json table, int32_t type)
{
    // The table is a copy, so the caller's rows stay. The break must follow the erase, which
    // invalidates the iterator; a type with no row, such as 3, returns the table unchanged.
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (std::stoi((*it)["type"].get<std::string>()) == type) {
            table.erase(it);
            break;
        }
    }
    return table;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The form as it went out, the text the routing reads when the address says nothing.
std::string bodyOf(const VMFormRequest& request)
{
    return request.postData ? platform::HttpRequest::formEncode(*request.postData) : std::string();
}

} // namespace

// ---- Pay types -------------------------------------------------------------------

nlohmann::json VMInAppPurchaseManager::payArrayList() const
{
    auto table = nlohmann::json::array();
    for (const auto& row : kPayTypes) {
        // Leaving out type 0 moves the other rows up: index 0 then gives the row of type 1, and
        // the last valid index falls from 4 to 3.
        if (m_isCrack && std::string(row.type) == "0")
            continue;
        table.push_back({{"name", row.name}, {"type", row.type}, {"image", row.image}});
    }
    return table;
}

nlohmann::json VMInAppPurchaseManager::getPayTypeList(int32_t type) const { return withoutFirstOfType(payArrayList(), type); }

std::vector<std::string> VMInAppPurchaseManager::getPayTypeNameList(int32_t type) const
{
    std::vector<std::string> names;
    for (const auto& row : getPayTypeList(type))
        names.push_back(row["name"].get<std::string>());
    return names;
}

nlohmann::json VMInAppPurchaseManager::getVIPPayTypeList(int32_t type) const
{
    // The type 5 row goes as well as the given one. From the full five rows, type 2 leaves types
    // 0, 1 and 6, while type 5 leaves four rows because the second pass finds nothing more.
    return withoutFirstOfType(getPayTypeList(type), 5);
}

std::optional<std::string> VMInAppPurchaseManager::getPayTypeName(int32_t index) const
{
    auto row = getPayType(index);
    return row ? std::optional<std::string>((*row)["name"].get<std::string>()) : std::nullopt;
}

std::optional<nlohmann::json> VMInAppPurchaseManager::getPayType(int32_t index) const
{
    const auto table = payArrayList();
    // Checked here because indexing a const JSON array past its end is undefined; a negative or
    // too large position gives nullopt.
    if (index < 0 || static_cast<size_t>(index) >= table.size())
        return std::nullopt;
    return table[static_cast<size_t>(index)];
}

// ---- Tier queries -------------------------------------------------------------------

int32_t VMInAppPurchaseManager::getCanRechargeProductList()
{
    // 1001 means that nothing was sent and the delegate hears nothing; -1 means that the query is
    // out and its outcome arrives through OnEffectiveProducts.
    if (offline())
        return 1001;
    const std::string user = std::to_string(loggedInId());
    const std::string mac = IdentifierAddition::uniqueGlobalDeviceIdentifier();
    // Held under one fixed key, so a second query replaces the entry of the first, though the
    // first one's reply is still routed by its address. The signature joins user, mac, 160 and the
    // key in that order; the key itself is not a form field.
    m_getCanRechargeRequestList[kTierListKey] =
        post(payServiceAddress("getPayState.php"),
             {{"user_id", user},
              {"mac", mac},
              {"clientid", "160"},
              {"sign", WQDigest::md5Digest(user + mac + "160" + receiptSignKey())}});
    return -1;
}

int32_t VMInAppPurchaseManager::getCanRechargeWithProductID(const std::string& productId)
{
    // While a query for this tier is listed, a repeat sends nothing and returns 1, even offline,
    // since this check comes first. The routing drops the entry after the reply, and the tier can
    // then be asked about again.
    if (m_getCanRechargeRequestList.contains(productId))
        return 1;
    if (offline())
        return 1001;
    VLOG_INFO("getCanRechargeWithProductID:");
    const std::string user = std::to_string(loggedInId());
    const std::string mac = IdentifierAddition::uniqueGlobalDeviceIdentifier();
    m_getCanRechargeRequestList[productId] =
        post(payServiceAddress("getPayReady.php"),
             {{"user_id", user},
              {"mac", mac},
              {"clientid", "160"},
              {"product_id", productId},
              {"sign", WQDigest::md5Digest(user + mac + "160" + productId + receiptSignKey())}});
    return 1;
}

std::vector<VMInAppPurchaseProductItem> VMInAppPurchaseManager::tiersOf(const nlohmann::json& identifiers) const
{
    std::vector<VMInAppPurchaseProductItem> tiers;
    if (!identifiers.is_array())
        return tiers;
    // Entries that are not strings and identifiers without a tier item are passed over, so the
    // result can be shorter than the list, or empty. Order and duplicates stay.
    for (const auto& id : identifiers)
        if (id.is_string())
            if (auto tier = productItemWithProIdentifier(id.get<std::string>()))
                tiers.push_back(*tier);
    return tiers;
}

void VMInAppPurchaseManager::hanelGetRechargeList(const std::shared_ptr<VMFormRequest>& request, bool result)
{
    auto d = delegate();
    if (!result) {
        if (d)
            d->OnEffectiveProducts(std::nullopt);
        return;
    }
    // A reply without a list of identifiers offers no tiers at all.
    const auto reply = NSObjectHTTP::parseReply(request->responseString());
    if (!reply.is_object() || !reply.contains("list") || !reply["list"].is_array()) {
        if (d)
            d->OnEffectiveProducts(std::nullopt);
        return;
    }
    if (d)
        d->OnEffectiveProducts(tiersOf(reply["list"]));
}

void VMInAppPurchaseManager::handleGetCanRechargeRequest(const std::shared_ptr<VMFormRequest>& request, bool result)
{
    std::string productId;
    // The reply is matched by the request object itself, so this must run before the routing
    // removes the entry. With no matching entry productId stays empty.
    for (const auto& [key, kept] : m_getCanRechargeRequestList)
        if (kept == request)
            productId = key;
    bool allowed = false;
    std::string reason = kBusyText;
    if (result) {
        const auto reply = NSObjectHTTP::parseReply(request->responseString());
        const auto content = reply.is_object() && reply.contains("reason_content") && reply["reason_content"].is_string()
                                 ? reply["reason_content"].get<std::string>()
                                 : std::string();
        // Only a numeric reason_type of 0 allows the purchase. The text "0", a missing field or a
        // reply that is no object refuses it, with reason_content or an empty reason; a failed
        // request refuses it with kBusyText.
        if (reply.is_object() && reply.contains("reason_type") && reply["reason_type"].is_number()
            && reply["reason_type"].get<double>() == 0)
            allowed = true;
        else
            reason = content;
    }
    if (auto d = delegate())
        d->OnResultCanRechangeWithProduct(allowed, reason, productId);
}

// ---- Orders -------------------------------------------------------------------------------

void VMInAppPurchaseManager::sendOrder(const char* path, const char* payWord, const std::string& key, bool pp,
                                       int64_t userId, const std::string& money, int64_t agentId, int64_t roomId)
{
    char time[32];
    // Floor comes first because %0.f rounds: 12.7 must give 12, not 13. The text is made once so
    // that the signed time and the sent time are the same.
    std::snprintf(time, sizeof time, "%0.f", std::floor(OlderServiceHelpers::now()));
    const std::string user = std::to_string(userId);
    const std::string sign = WQDigest::md5Digest(user + money + time + "160" + payWord + key);
    platform::HttpFields fields = {{"user_id", user}, {"money", money}, {"time", time}};
    if (pp) {
        fields.insert(fields.end(), {{"cpid", "160"}, {"pay_type", payWord}});
    } else {
        fields.insert(fields.end(), {{"sign", sign}, {"pid", "160"}, {"pay_type", payWord}});
    }
    // Agent and room go together or not at all: agent 7 with room 0 sends neither. They are not
    // part of the signature.
    if (agentId != 0 && roomId != 0)
        fields.insert(fields.end(), {{"agentid", std::to_string(agentId)}, {"hallid", std::to_string(roomId)}});
    if (pp) {
        // Logged before the signature joins the fields: no log holds a sign.
        VLOG_INFO("postStr=%s", platform::HttpRequest::formEncode(fields).c_str());
        fields.emplace_back("sign", sign);
    }
    // The request is not kept here. Its reply is recognised by the address or, failing that, by
    // the pay_type word in the form.
    post(payServiceAddress(path), std::move(fields));
}

void VMInAppPurchaseManager::getEpayOrderNumber(int64_t userId, const std::string& money, int64_t agentId, int64_t roomId)
{
    // The path is matched again in requestFinished and requestFailed, and the pay word in
    // routeByForm, so they have to change together.
    sendOrder("payeco/payecodetail.php", "payeco", orderSignKey(), false, userId, money, agentId, roomId);
}

void VMInAppPurchaseManager::getWeiXinOrderNumber(int64_t userId, const std::string& money, int64_t agentId,
                                                  int64_t roomId)
{
    sendOrder("wechat/wechatdetail.php", "wechat", orderSignKey(), false, userId, money, agentId, roomId);
}

void VMInAppPurchaseManager::getPPOrderWithNumber(int64_t userId, const std::string& money, int64_t agentId,
                                                  int64_t roomId)
{
    // Only a finished PP order reaches the delegate. After a failure its address matches no branch
    // of requestFailed, and routeByForm accepts ppPay only when finished is true.
    sendOrder("ppPay/ppAppPay.php", "ppPay", ppOrderKey(), true, userId, money, agentId, roomId);
}

void VMInAppPurchaseManager::vipWeixinWithDict(const platform::HttpFields& fields)
{
    // The caller's fields go out as they are, with no sign added here. This address is not one the
    // routing knows, so the reply is told by the words in the form.
    post(ServerURL::olderHost("VMVipHost") + "interface/addMobileVip.php", fields);
}

void VMInAppPurchaseManager::handleOderRequest(const std::shared_ptr<VMFormRequest>& request)
{
    if (auto d = delegate())
        d->OnGetOderDic(request->responseData);
}

void VMInAppPurchaseManager::handleWeiXinOderRequest(const std::shared_ptr<VMFormRequest>& request)
{
    if (auto d = delegate())
        d->OnGetWeixinOderDic(request->responseData);
}

void VMInAppPurchaseManager::handlePPOderRequest(const std::shared_ptr<VMFormRequest>& request)
{
    if (auto d = delegate())
        d->OnPPOderDic(request->responseData);
}

void VMInAppPurchaseManager::handleWebRechargeWithData(const std::shared_ptr<VMFormRequest>& request)
{
    if (auto d = delegate())
        d->onWebData(request->responseData);
}

// ---- Routing ---------------------------------------------------------------------------------

void VMInAppPurchaseManager::routeByForm(const std::shared_ptr<VMFormRequest>& request, bool finished)
{
    // The words are looked for in the whole form, not just in pay_type, and the first match
    // decides: a form holding both wechat and payeco goes to the WeChat handler. A form with none
    // of the words tells the delegate nothing.
    const std::string body = bodyOf(*request);
    if (contains(body, "wechat"))
        handleWeiXinOderRequest(request);
    else if (contains(body, "payeco"))
        handleOderRequest(request);
    else if (contains(body, "zfbapp") || contains(body, "bankapp") || (finished && contains(body, "ppPay")))
        handleWebRechargeWithData(request);
}

void VMInAppPurchaseManager::requestFinished(const std::shared_ptr<VMFormRequest>& request)
{
    const std::string& url = request->url();
    if (contains(url, receiptAddress().c_str())) {
        handleSubmitRecharge(request->responseString());
    } else if (contains(url, "getPayState.php")) {
        hanelGetRechargeList(request, true);
    } else if (contains(url, "getPayReady.php")) {
        handleGetCanRechargeRequest(request, true);
    } else if (contains(url, "payeco/payecodetail.php")) {
        handleOderRequest(request);
    } else if (contains(url, "wechat/wechatdetail.php")) {
        handleWeiXinOderRequest(request);
    } else if (contains(url, "ppPay/ppAppPay.php")) {
        handlePPOderRequest(request);
    } else if (contains(url, "paycenter/alipay.html")) {
        handleWebRechargeWithData(request);
    } else {
        routeByForm(request, true);
    }
    // This comes last because handleGetCanRechargeRequest still needs the entry to find its
    // product id.
    removeDictionary(m_getCanRechargeRequestList, request.get());
}

void VMInAppPurchaseManager::requestFailed(const std::shared_ptr<VMFormRequest>& request)
{
    const std::string& url = request->url();
    if (url == receiptAddress()) {
        receiptRequestFailed();
    } else if (contains(url, "getPayState.php")) {
        hanelGetRechargeList(request, false);
    } else if (contains(url, "getPayReady.php")) {
        handleGetCanRechargeRequest(request, false);
    } else if (contains(url, "payeco/payecodetail.php")) {
        // WeChat orders have no address branch here: their form holds pay_type=wechat, so
        // routeByForm brings the failure to the same handler that takes the finished reply.
        handleOderRequest(request);
    } else {
        routeByForm(request, false);
    }
    removeDictionary(m_getCanRechargeRequestList, request.get());
}
