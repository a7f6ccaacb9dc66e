/*
 * Turns plain values about a live room's users, gifts, levels and income into wire records, and
 * reads one kind, the sent gift, back. Records take one of two shapes: a JSON body dumped to text
 * and passed to encodeJsonRecord with its id, or binary fields chained through a ByteWriter in
 * wire order and ended by take(). The GiftSend that decodeSendGift yields can go straight into
 * encodeSendGiftResult, which echoes its fields. Nothing is kept between calls.
 */
#include "peers/RoomEventRecords.h"

#include "peers/RoomRecords.h"

#include <nlohmann/json.hpp>

namespace peers {

namespace {

// Shared by the list and the entered record, so a user has the same keys in both. The level
// travels as "pl2"; dump() throws when the name is not valid UTF-8.
std::string liveUser(const RoomUser& user)
{
    nlohmann::json j = {{"uid", user.userId}, {"pnum", user.photoNumber}, {"name", user.name},
                        {"pl1", 0},           {"pl2", user.level},        {"hl1", 0},
                        {"hl2", 0},           {"robot", 0},               {"state", 0},
                        {"power", 0},         {"lgsource", 0},            {"sex", 0}};
    return j.dump();
}

} // namespace

Bytes encodeLiveUserList(const std::vector<RoomUser>& users)
{
    // The users are already dumped text, so the array is joined by hand. No users give
    // {"ulist":[]}.
    std::string list = "{\"ulist\":[";
    for (size_t i = 0; i < users.size(); ++i) {
        if (i > 0)
            list += ',';
        list += liveUser(users[i]);
    }
    return encodeJsonRecord(rid::LiveUserList, list + "]}");
}

Bytes encodeLiveUserEntered(const RoomUser& user)
{
    return encodeJsonRecord(rid::LiveUserEntered, liveUser(user));
}

Bytes encodeIncomeTotal(int64_t total)
{
    // The number is sent as a JSON string: 1500 becomes {"atotal":"1500"}.
    return encodeJsonRecord(rid::IncomeTotal, nlohmann::json{{"atotal", std::to_string(total)}}.dump());
}

Bytes encodeBroadcastFigures(const BroadcastFigures& figures)
{
    const nlohmann::json body = {{"audience", figures.audience},
                                 {"m", figures.money},
                                 {"relation", figures.relation},
                                 {"newfans", figures.newFans}};
    return encodeJsonRecord(rid::Figures, body.dump());
}

Bytes encodeUserLeft(int64_t userId)
{
    return ByteWriter().u16(rid::UserLeft).i32(0).i64(userId).u8(0).text("").take();
}

std::optional<GiftSend> decodeSendGift(std::span<const uint8_t> record)
{
    ByteReader r(record);
    if (r.u16() != rid::SendGift)
        return std::nullopt;
    GiftSend gift;
    gift.userId = r.i64();
    gift.toUserId = r.i64();
    gift.giftId = r.i32();
    gift.giftName = r.text();
    gift.count = r.i32();
    // One check covers all the reads above. Bytes after the count are not looked at, so they do
    // not make the decode fail.
    if (!r.ok())
        return std::nullopt;
    return gift;
}

Bytes encodeSendGiftResult(const GiftSend& gift, uint8_t result, int32_t value)
{
    return ByteWriter()
        .u16(rid::SendGiftResult)
        .u8(result)
        .i64(gift.userId)
        .i64(gift.toUserId)
        .i32(gift.giftId)
        .text(gift.giftName)
        .i32(gift.count)
        .i32(value)
        .take();
}

Bytes encodeGiftNoticeWithType(const GiftNotice& notice)
{
    // One pack to one receiver: "r_ct" and "p_bn" stay 1, and the count fills both "u_ct" and
    // "p_um", so 10 gifts give 10 in each.
    const nlohmann::json j = {{"u_id", notice.fromUserId}, {"d_id", notice.toUserId}, {"c_id", notice.giftId},
        {"c_nm", notice.giftName}, {"u_ct", notice.count}, {"r_ct", 1}, {"p_mk", notice.packMark}, {"p_bn", 1},
        {"p_um", notice.count}, {"u_nm", notice.fromName}, {"d_nm", notice.toName}, {"st", 0}, {"grt", ""},
        {"ty", 0}};
    return encodeJsonRecord(rid::GiftNoticeWithType, j.dump());
}

Bytes encodeLevelChange(const LevelChange& change)
{
    const nlohmann::json j = {{"uid", change.userId}, {"name", change.name}, {"base", change.base},
                              {"level", change.level}, {"exp", change.exp},  {"type", change.type},
                              {"effect", change.effect}};
    return encodeJsonRecord(rid::LevelChange, j.dump());
}

Bytes encodeAwardNotice(const AwardNotice& notice)
{
    ByteWriter w;
    w.u16(rid::AwardNotice).i32(notice.mark).i64(notice.userId).text(notice.userName).i32(notice.giftId);
    // The number of awards goes before them, as they have no end mark; an empty list writes 0 and
    // nothing more.
    w.i32(notice.value).i32(int32_t(notice.awards.size()));
    for (const Award& award : notice.awards)
        w.i32(award.count).i32(award.times).i32(award.points).i32(award.value);
    return w.take();
}

} // namespace peers
