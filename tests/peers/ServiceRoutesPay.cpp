// The pay services of the demo world. The pay centre verifies App Store
// receipts for the logged-in caller and makes WeChat pay and Alipay orders; the older pay service takes the same
// receipts signed with its key, answers its tier queries and makes orders for
// payeco, WeChat pay and PP pay. Both receipt programs read the product from
// the store's receipt and credit each transaction once, whichever sees it
// first, so the two purchase managers submitting one purchase credit it once.
#include "peers/ServiceRoutes.h"

#include <openssl/evp.h>

namespace peers {

namespace {

using nlohmann::json;

// The store's receipt: Base64 without padding over a JSON text naming the
// product; nothing when it is no such receipt.
std::optional<json> readReceipt(std::string text)
{
    if (text.empty() || text.size() % 4 == 1)
        return std::nullopt;
    while (text.size() % 4 != 0)
        text += '=';
    std::string bytes(text.size() / 4 * 3, '\0');
    const int size = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (size < 0)
        return std::nullopt;
    bytes.resize(static_cast<size_t>(size));
    while (!bytes.empty() && bytes.back() == '\0')
        bytes.pop_back();
    auto receipt = json::parse(bytes, nullptr, false);
    if (!receipt.is_object() || !receipt.contains("product_id") || !receipt["product_id"].is_string())
        return std::nullopt;
    return receipt;
}

// The product a receipt buys and its credit; nothing for a receipt the
// services do not accept (unreadable, another transaction, nothing sold).
struct Purchase {
    std::string product;
    int64_t credit = 0;
};

std::optional<Purchase> purchaseOf(const HttpPeerRequest& r)
{
    auto receipt = readReceipt(r.param("receipt"));
    if (!receipt || receipt->value("transaction_id", std::string()) != r.param("transaction_id"))
        return std::nullopt;
    Purchase purchase{(*receipt)["product_id"].get<std::string>(), 0};
    purchase.credit = ServiceWorld::productCredit(purchase.product);
    if (purchase.credit == 0)
        return std::nullopt;
    return purchase;
}

json fail(const std::string& transactionId, int reason, const std::string& content)
{
    return {{"transaction_id", transactionId}, {"result", "fail"}, {"reason", reason}, {"reason_content", content}};
}

std::string orderKey() { return std::string(ServiceWorld::kPayReceiptKey).substr(1); }

} // namespace

std::string md5Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        hex += "0123456789abcdef"[digest[i] >> 4];
        hex += "0123456789abcdef"[digest[i] & 15];
    }
    return hex;
}

void addPayRoutes(HttpPeerRouteTable& table, std::shared_ptr<ServiceWorld> world)
{
    const auto route = [&table](std::string path, std::function<HttpPeerReply(const HttpPeerRequest&)> handler) {
        table.push_back({"POST", std::move(path), {}, std::move(handler)});
    };

    // Receipts of the pay centre: a transaction is credited once; again it answers -202.
    route("/paycenter/applepay.html", [world](const HttpPeerRequest& r) {
        auto id = caller(*world, r);
        if (!id)
            return jsonReply({{"code", -100}, {"msg", "Please log in again"}});
        if (r.param("clientid") != "160" || r.param("paytype") != "apple")
            return jsonReply({{"code", 0}, {"msg", "参数错误"}});
        auto purchase = purchaseOf(r);
        if (!purchase)
            return jsonReply({{"code", -203}, {"msg", "凭证无效"}});
        if (!world->creditTransaction(r.param("transaction_id"), *id, purchase->credit))
            return jsonReply({{"code", -202}, {"msg", "订单已处理"}});
        return jsonReply({{"code", 1}, {"msg", "充值成功"}});
    });

    // WeChat pay and Alipay orders of the pay centre: what the outside pay
    // library is handed. One order may not pass 5000 yuan.
    const auto orderRefusal = [world](const HttpPeerRequest& r, const std::string& amountKey) -> std::optional<json> {
        if (!caller(*world, r))
            return json{{"code", -100}, {"msg", "Please log in again"}};
        auto amount = number(r, amountKey);
        if (!amount || *amount <= 0)
            return json{{"code", 0}, {"msg", "金额错误"}};
        if (*amount > 5000)
            return json{{"code", 0}, {"msg", "单笔金额超过限额"}};
        return std::nullopt;
    };
    route("/paycenter/wechat.html", [world, orderRefusal](const HttpPeerRequest& r) {
        if (auto refusal = orderRefusal(r, "money"))
            return jsonReply(*refusal);
        if (r.param("pay_type") != "wechat" || r.param("pid") != "160")
            return jsonReply({{"code", 0}, {"msg", "参数错误"}});
        const int64_t stamp = world->orderStamp();
        const std::string prepay = "wx" + r.param("user_id") + std::to_string(stamp);
        const std::string nonce = md5Hex(prepay).substr(0, 16);
        json data = {{"partnerid", "1900000109"}, {"prepayid", prepay}, {"package", "Sign=WXPay"},
                     {"noncestr", nonce}, {"timestamp", std::to_string(stamp)}};
        data["sign"] = md5Hex("1900000109" + prepay + nonce + std::to_string(stamp) + orderKey());
        return jsonReply({{"code", 1}, {"msg", ""}, {"data", data}});
    });
    route("/paycenter/alipay.html", [world, orderRefusal](const HttpPeerRequest& r) {
        if (auto refusal = orderRefusal(r, "point"))
            return jsonReply(*refusal);
        if (r.param("paytype") != "zfb" || r.param("pid") != "160")
            return jsonReply({{"code", 0}, {"msg", "参数错误"}});
        const std::string trade = "ZFB" + r.param("user_id") + "-" + std::to_string(world->orderStamp());
        std::string order = "partner=\"2088101568358171\"&out_trade_no=\"" + trade
                            + "\"&subject=\"K点\"&total_fee=\"" + r.param("point")
                            + "\"&service=\"mobile.securitypay.pay\"&_input_charset=\"utf-8\"";
        order += "&sign=\"" + md5Hex(order + orderKey()) + "\"&sign_type=\"MD5\"";
        return jsonReply({{"code", 1}, {"msg", ""}, {"data", order}});
    });

    // Receipts of the older service, signed with its key instead of a token.
    // A transaction already credited is settled again without a second credit.
    route("/iospayNew.php", [world](const HttpPeerRequest& r) {
        const std::string transaction = r.param("transaction_id");
        auto user = number(r, "userid");
        if (!user || r.param("sign") != md5Hex(r.param("userid") + "160" + "card" + ServiceWorld::kPayReceiptKey))
            return jsonReply(fail(transaction, 4, "签名错误"));
        if (auto verdict = world->nextReceiptVerdict()) {
            json reply = {{"transaction_id", transaction}, {"result", verdict->result}};
            if (verdict->result == "fail")
                reply = fail(transaction, verdict->reason, verdict->reasonContent);
            return jsonReply(reply);
        }
        auto purchase = purchaseOf(r);
        if (!purchase)
            return jsonReply(fail(transaction, 8, "凭证无效"));
        world->creditTransaction(transaction, *user, purchase->credit);
        return jsonReply({{"transaction_id", transaction}, {"result", "succ"}});
    });

    // Tier queries: every App Store tier may be bought, save the largest.
    route("/getPayState.php", [](const HttpPeerRequest& r) {
        if (r.param("sign") != md5Hex(r.param("user_id") + r.param("mac") + "160" + ServiceWorld::kPayReceiptKey))
            return jsonReply({{"list", json::array()}});
        json list = json::array();
        for (const char* word : {"one", "two", "three", "four", "five"})
            list.push_back(std::string("com.Velmora.InAppPurchase.") + word + "Ext");
        return jsonReply({{"list", list}});
    });
    route("/getPayReady.php", [](const HttpPeerRequest& r) {
        const std::string product = r.param("product_id");
        if (r.param("sign")
            != md5Hex(r.param("user_id") + r.param("mac") + "160" + product + ServiceWorld::kPayReceiptKey))
            return jsonReply({{"reason_type", 2}, {"reason_content", "签名错误"}});
        if (product == "com.Velmora.InAppPurchase.sixExt")
            return jsonReply({{"reason_type", 1}, {"reason_content", "今日充值已达上限"}});
        return jsonReply({{"reason_type", 0}, {"reason_content", ""}});
    });

    // Orders: a signed order gets an order number for the channel.
    struct Channel {
        const char* path;
        const char* word;
        bool pp;
    };
    for (const Channel c : {Channel{"/payeco/payecodetail.php", "payeco", false},
                            Channel{"/wechat/wechatdetail.php", "wechat", false},
                            Channel{"/ppPay/ppAppPay.php", "ppPay", true}}) {
        route(c.path, [c](const HttpPeerRequest& r) {
            const std::string key = c.pp ? ServiceWorld::kPayPPKey : orderKey();
            const std::string sign =
                md5Hex(r.param("user_id") + r.param("money") + r.param("time") + "160" + c.word + key);
            if (r.param("sign") != sign || r.param("pay_type") != c.word
                || r.param(c.pp ? "cpid" : "pid") != "160")
                return jsonReply({{"code", 0}, {"msg", "签名错误"}});
            return jsonReply({{"code", 1},
                              {"order_id", std::string(c.word) + "-" + r.param("user_id") + "-" + r.param("time")},
                              {"money", r.param("money")}});
        });
    }

    // The site's withdrawal rules and terms, read in the shared web page screen.
    const auto page = [&table](std::string path, std::string title, std::string text) {
        table.push_back({"GET", std::move(path), {}, [title, text](const HttpPeerRequest&) {
                             HttpPeerReply reply;
                             reply.contentType = "text/html; charset=utf-8";
                             reply.body = "<html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body><h3>"
                                          + title + "</h3><p>" + text + "</p></body></html>";
                             return reply;
                         }});
    };
    page("/present_ules.html", "提现规则",
         "每月可申请提现一次，单次不少于100元；审核通过后三个工作日内转入绑定的支付宝账户。");
    page("/withdrawals_provision.html", "提现条款",
         "提现账户须与实名信息一致；因资料不实导致的提现失败，平台不承担责任。");
}

} // namespace peers
