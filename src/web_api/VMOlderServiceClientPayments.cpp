// The signed payment requests of the HTTP core: the VIP purchase and the
// wireless recharge, built for the caller to send. Their signing keys are
// distribution settings ("vipSignKey", "rechargeSignKey") with the keys the
// services were first deployed with as defaults. Any thread.
#include "web_api/VMOlderServiceClient.h"

#include "foundation/WQDigest.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMInAppPurchaseProductItem.h"
#include "web_api/OlderServiceHelpers.h"
#include "web_api/ServerURL.h"

#include <algorithm>

namespace {

using OlderServiceHelpers::settingOr;

std::string vipSignKey() { return settingOr("vipSignKey", "Vm4k-9QpZ-7tLx-R2wc"); }
std::string rechargeSignKey() { return settingOr("rechargeSignKey", "Ka7Qm2Xp-Lr9Tz4Wd-Hn3Vb8Jc-Fy6Ps1Ge"); }

// One purchasable plan. The money is for the whole term, not per month: "h3" is 3 months for 30 in
// total.
struct VipPlan {
    const char* type;
    int months;
    int money;
    int speed;
};
// Looked up by type alone. Months wouldn't do as a key, since "h12" and "zixiu" both run for 12
// but cost 100 and 200.
constexpr VipPlan kVipPlans[] = {
    {"h1", 1, 10, 5}, {"h3", 3, 30, 5}, {"h6", 6, 60, 10}, {"h12", 12, 100, 15}, {"zixiu", 12, 200, 15},
};

} // namespace

// Builds the form without sending it. The fields stay a list of pairs, so they go out in the order
// they are added here.
std::vector<std::pair<std::string, std::string>> VMOlderServiceClient::vipParamasWithUid(int64_t uid,
                                                                                        const std::string& payType,
                                                                                        const std::string& vipType) const
{
    const auto user = core().currentUserItem();
    const int64_t me = user ? user->ID : 0;
    // Both 0 and the user's own id mean buying for oneself. With user 100, uid 0 or 100 gives
    // "myself", while 205 gives "friend" and adds "starlist" with 205.
    const bool friendBuy = uid != 0 && uid != me;
    // The type starts as an empty string, not null, so the test after the loop can dereference it
    // when no row matched.
    VipPlan plan{"", 0, 0, 0};
    for (const auto& row : kVipPlans)
        if (vipType == row.type)
            plan = row;
    if (!*plan.type) {
        // An unknown plan still says how many months its name holds.
        std::string digits = vipType;
        // "h24" becomes "24" and so 24 months, while money and speed stay 0. A name with no
        // leading number left after this gives 0 months.
        digits.erase(std::remove(digits.begin(), digits.end(), 'h'), digits.end());
        plan.months = std::atoi(digits.c_str());
    }
    const std::string buytype = friendBuy ? "friend" : "myself";
    const std::string totalmoney = std::to_string(plan.money);
    std::vector<std::pair<std::string, std::string>> fields = {{"buytype", buytype}};
    if (friendBuy)
        fields.emplace_back("starlist", std::to_string(uid));
    // "ym" follows from the price: "h6" at 60 gives "1", "h12" at 100 gives "2". Only "zixiu" has
    // viptype "2".
    fields.insert(fields.end(), {
        {"paytype", payType},
        {"viptype", vipType == "zixiu" ? "2" : "1"},
        {"paymonths", std::to_string(plan.months)},
        {"totalmoney", totalmoney},
        {"upspeed", std::to_string(plan.speed)},
        {"ym", plan.money < 100 ? "1" : "2"},
        {"uid", std::to_string(me)},
        {"payform", "ios"},
        {"cp_id", OlderServiceHelpers::product()},
    });
    // The signature is positional: buytype, paytype, key, money, own id and "ios", joined by "|".
    // It uses the same strings as the fields above, so a change to one of those values has to
    // reach both places, or the digest no longer fits the form.
    fields.emplace_back("sign", WQDigest::md5Digest(buytype + "|" + payType + "|" + vipSignKey() + "|" + totalmoney
                                                    + "|" + std::to_string(me) + "|ios"));
    return fields;
}

platform::HttpRequest VMOlderServiceClient::buyVIPWithUid(int64_t uid, const std::string& payType,
                                                        const std::string& vipType) const
{
    return platform::HttpRequest::postForm(ServerURL::olderHost("VMVipHost") + "interface/addMobileVip.php",
                                           vipParamasWithUid(uid, payType, vipType));
}

// Returns nullopt for a pay type outside 1 to 5, so the caller must check before sending. Without
// a user the form is still built, with id "0" and an empty name.
std::optional<platform::HttpRequest> VMOlderServiceClient::getRechargeWUXIAN(const VMInAppPurchaseProductItem& product,
                                                                            int64_t agentId, int64_t roomId) const
{
    std::string payType;
    // Types 1 and 2 are accepted but leave paytype empty; the field is still sent.
    switch (product.currentPayType) {
    case 1:
    case 2:
        break;
    case 3:
        payType = "zfbapp";
        break;
    case 4:
        payType = "bankapp";
        break;
    case 5:
        payType = "card";
        break;
    default:
        return std::nullopt;
    }
    const auto user = core().currentUserItem();
    const std::string userId = std::to_string(user ? user->ID : 0);
    const std::string userName = user ? user->name() : "";
    const auto room = user ? user->currentRoomItem() : nullptr;
    // The user's own name among them: every value escaped, so no name can add a field.
    const int64_t points = VMInAppPurchaseProductItem::leadingNumber(product.proKPoint);
    // "u" is the points divided by 100 as whole numbers, so 650 points give "6" while "point"
    // keeps 650. The signature joins id, key and name without separators and takes the name as it
    // stands, before any escaping.
    platform::HttpFields fields = {
        {"u", std::to_string(points / 100)},
        {"username", userName},
        {"userid", userId},
        {"money", std::to_string(VMInAppPurchaseProductItem::leadingNumber(product.proMoney))},
        {"platform", "ios"},
        {"pid", OlderServiceHelpers::product()},
        {"hallid", room ? std::to_string(room->ID) : "0"},
        {"sign", WQDigest::md5Digest(userId + rechargeSignKey() + userName)},
        {"paytype", payType},
        {"point", std::to_string(points)},
    };
    if (agentId != 0 && roomId != 0) {
        fields.emplace_back("hallid", std::to_string(roomId));
        fields.emplace_back("agentid", std::to_string(agentId));
    }
    return platform::HttpRequest::postForm(ServerURL::olderHost("VMRechargeHost") + "apppay.php", fields);
}
