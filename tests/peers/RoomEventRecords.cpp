#include "peers/RoomEventRecords.h"

namespace peers {

namespace {

ByteWriter& userFields(ByteWriter& w, const RoomUser& user, bool listItem)
{
    w.i64(user.userId).text(user.name).u16(user.photoNumber).u8(user.kind).i32(user.state).u8(0);
    if (listItem)
        w.u8(0);
    w.i32(0).text("").text("").text("").u8(0);
    for (int i = 0; i < 5; ++i)
        w.i32(0);
    return w.u8(0).text("");
}

} // namespace

Bytes encodeUserRecord(const RoomUser& user)
{
    ByteWriter w;
    w.u16(rid::UserRecord).i32(0);
    return userFields(w, user, false).take();
}

Bytes encodeUserList(const std::vector<RoomUser>& users)
{
    ByteWriter w;
    w.u16(rid::UserList).i32(0).u16(static_cast<uint16_t>(users.size()));
    for (const auto& user : users)
        userFields(w, user, true);
    return w.take();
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

Bytes encodeGiftNotice(const GiftNotice& notice)
{
    return ByteWriter()
        .u16(rid::GiftNotice)
        .i64(notice.fromUserId)
        .i64(notice.toUserId)
        .i32(notice.giftId)
        .text(notice.giftName)
        .i32(notice.count)
        .i32(0)
        .i32(1)
        .i32(notice.count)
        .i32(1)
        .text(notice.fromName)
        .text(notice.toName)
        .take();
}

} // namespace peers
