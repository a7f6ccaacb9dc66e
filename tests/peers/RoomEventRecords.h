// The room records of a live room's audience and money, as the room-server
// peer writes and reads them with its own byte code: the live room's user
// list and entering user (JSON bodies), a user leaving, the gift a client
// sends, its result, room gift notices. Their ids are with the others in
// RoomRecords.h.
// Free functions over plain values; safe from any thread.
#pragma once

#include "peers/PeerBytes.h"
#include "peers/RoomRecords.h"

#include <optional>
#include <string>
#include <vector>

namespace peers {

struct RoomUser {
    int64_t userId = 0;
    std::string name{};
    uint16_t photoNumber = 0;
    int32_t level = 1;
};

// 5652: the live room's users ("ulist"), as sent after a login.
Bytes encodeLiveUserList(const std::vector<RoomUser>& users);
// 5653: one user entered the live room.
Bytes encodeLiveUserEntered(const RoomUser& user);
// 5382: a user left (type 0, no reason).
Bytes encodeUserLeft(int64_t userId);

struct GiftSend {
    int64_t userId = 0;
    int64_t toUserId = 0;
    int32_t giftId = 0;
    std::string giftName{};
    int32_t count = 0;
};
// 5523 as the client sends it; empty when the record is not a whole one.
std::optional<GiftSend> decodeSendGift(std::span<const uint8_t> record);

// 5524: result 1 is success (15: too little balance, 14: failed).
Bytes encodeSendGiftResult(const GiftSend& gift, uint8_t result, int32_t value = 0);

namespace rid {
inline constexpr uint16_t FiguresRequest = 5643;
inline constexpr uint16_t Figures = 5644;
} // namespace rid

// 5644: the figures of the anchor's broadcast, as texts, the answer to his
// request (5643, JSON {"uid"}) when he ends it.
struct BroadcastFigures {
    std::string audience{};
    std::string money{};
    std::string relation{};
    std::string newFans{};
};
Bytes encodeBroadcastFigures(const BroadcastFigures& figures);

namespace rid {
inline constexpr uint16_t IncomeTotal = 5648;
} // namespace rid

// 5648: the room's anchor's income total (辉晶) as text, JSON {"atotal"}: sent
// to the room when a gift to him raises it, and on entry.
Bytes encodeIncomeTotal(int64_t total);

struct GiftNotice {
    int64_t fromUserId = 0;
    int64_t toUserId = 0;
    int32_t giftId = 0;
    std::string giftName{};
    int32_t count = 0;
    std::string fromName{};
    std::string toName{};
    int32_t packMark = 1;   // the pack an award line can name later
};
// 5640: a gift notice as JSON with its type, one pack of `count` gifts to one
// receiver: the notice the client shows in its chat.
Bytes encodeGiftNoticeWithType(const GiftNotice& notice);

struct LevelChange {
    int64_t userId = 0;
    std::string name{};
    int32_t base = 1;     // the level's power
    int32_t level = 0;
    int64_t exp = 0;
    int16_t type = 1;     // 1 wealth (gifts given), 2 charm (gifts taken)
    int16_t effect = 1;   // 1: the client celebrates the new level
};
// 5655: a user's level or experience changed (JSON).
Bytes encodeLevelChange(const LevelChange& change);

struct Award {
    int32_t count = 1;
    int32_t times = 0;    // the multiple the gift won
    int32_t points = 0;
    int32_t value = 0;
};
struct AwardNotice {
    int32_t mark = 1;     // the gift pack the award belongs to
    int64_t userId = 0;   // the winner
    std::string userName{}; // as it goes on the wire
    int32_t giftId = 0;
    int32_t value = 0;
    std::vector<Award> awards{};
};
// 5535: a lucky gift's awards, as the room hears them.
Bytes encodeAwardNotice(const AwardNotice& notice);

} // namespace peers
