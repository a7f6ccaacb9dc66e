// Room records as the room-server peer builds and checks them, written with
// the peers' own byte code: the 5326 wrapper, login records and replies, chat
// lines, heartbeats and the key-agreement records with their AES envelope.
// Free functions over plain values; safe from any thread.
#pragma once

#include "peers/PeerBytes.h"

#include <optional>
#include <string>
#include <vector>

namespace peers {

namespace rid {
inline constexpr uint16_t Wrapper = 5326;
inline constexpr uint16_t VisitorLogin = 5335;
inline constexpr uint16_t VisitorIdentity = 5336;
inline constexpr uint16_t RoomLogin = 5372;
inline constexpr uint16_t OwnerLogin = 5375;
inline constexpr uint16_t OwnerLoginResult = 5376;
inline constexpr uint16_t UserLeft = 5382;
inline constexpr uint16_t Chat = 5383;
inline constexpr uint16_t KeyExchange = 5507;
inline constexpr uint16_t ServerKey = 5508;
inline constexpr uint16_t Envelope = 5509;
inline constexpr uint16_t LoginResult = 5516;
inline constexpr uint16_t SendGift = 5523;
inline constexpr uint16_t AwardNotice = 5535;
inline constexpr uint16_t SendGiftResult = 5524;
inline constexpr uint16_t GiftNotice = 5525;
inline constexpr uint16_t Balance = 5529;
inline constexpr uint16_t Heartbeat = 5603;
inline constexpr uint16_t GiftNoticeWithType = 5640;
inline constexpr uint16_t OwnerReady = 5646;
inline constexpr uint16_t OwnerReadyResult = 5647;
inline constexpr uint16_t PushUrl = 5649;
inline constexpr uint16_t LiveUserList = 5652;
inline constexpr uint16_t LiveUserEntered = 5653;
inline constexpr uint16_t LevelChange = 5655;
} // namespace rid

// Record id (uint16 LE) at the front, 0 for fewer than two bytes.
uint16_t recordId(std::span<const uint8_t> record);

// 5326: int32 value, uint16 inner length, the inner record. `declaredLength`
// overrides the length field (for records whose length lies).
Bytes encodeWrapper(std::span<const uint8_t> inner, int32_t value = 0,
                    std::optional<uint16_t> declaredLength = std::nullopt);

struct LoginAttribute {
    int32_t type = 0;
    int32_t length = 0;
    std::string text{};
};

// 5372 as the client sent it; `error` names the first deviation from the
// layout (trailing bytes, attributes out of order, a bad count ...).
struct RoomLogin {
    std::string error{};
    std::string clientVersion{};
    int32_t roomId = 0;
    int64_t userId = 0;
    std::string accountName{};
    uint16_t photoNumber = 0;
    std::string password{};
    uint8_t productId = 0;
    int32_t flag = 0;
    std::string digest{};
    uint8_t zero = 0;
    uint8_t attributeCount = 0;
    bool hasAnchorId = false;
    int64_t anchorId = 0;
    std::vector<LoginAttribute> attributes{};
    bool ok() const { return error.empty(); }
    // The text of the attribute of that type, empty when absent.
    std::string attribute(int32_t type) const;
};

RoomLogin decodeRoomLogin(std::span<const uint8_t> record);
// 5335: the version text; empty optional when the record is not one.
std::optional<std::string> decodeVisitorLogin(std::span<const uint8_t> record);
// A JSON-bodied record: id, uint16 length, that many bytes of JSON text.
std::optional<std::string> decodeJsonText(std::span<const uint8_t> record);
Bytes encodeJsonRecord(uint16_t id, std::string_view json);

// 5375, the anchor's own login: one JSON object. `error` names what is
// missing or of the wrong kind ("uid" must be a whole number, the texts texts).
struct OwnerLogin {
    std::string error{};
    int64_t userId = 0;        // "uid"
    std::string nick{};        // "nick"
    std::string token{};       // "atoken", the account token
    std::string theme{};       // "theme", the room's title
    std::string version{};     // "ver"
    int64_t productId = 0;     // "pid"
    bool ok() const { return error.empty(); }
};
// The anchor's client writes its texts (the theme, the nick) in the server's
// text encoding: `charset` names it, and the JSON is read as UTF-8 after it.
OwnerLogin decodeOwnerLogin(std::span<const uint8_t> record, const char* charset = "UTF-8");

// 5376: the owner login's answer; result 0 lets the anchor in.
struct OwnerLoginResult {
    int64_t userId = 0;
    uint8_t result = 0;
    uint32_t avsToken = 0;
    std::string reason{};
};
Bytes encodeOwnerLoginResult(const OwnerLoginResult& answer);
// 5647: the answer to the anchor's room-ready request (5646).
Bytes encodeOwnerReadyResult(int32_t result);
// 5649: where the anchor pushes the mic's stream.
Bytes encodePushUrl(std::string_view url, uint8_t micIndex = 0);

struct LoginReply {
    uint32_t token = 0;
    uint8_t type = 0;
    int32_t value1 = 0;
    int32_t value2 = 0;
    std::string reason{};
    std::string text2{};
    uint16_t value3 = 0;
    std::string topic{};
    std::string salutatory{};
    std::string password{};
    std::string text3{};
    int32_t roomState = 0;
    uint8_t value4 = 0;
    std::string text4{};
    int64_t roomProperty = 0;
};
Bytes encodeLoginReply(const LoginReply& reply);
Bytes encodeVisitorIdentity(int64_t userId, std::string_view nickName, uint16_t photoNumber);

struct ChatLine {
    int32_t roomId = 0;
    uint8_t type = 0;          // 0 public, 2 private, 16 danmaku ...
    int64_t fromUserId = 0;
    int64_t toUserId = 0;
    std::string mood{};
    std::string control{};
    std::string content{};
    int64_t sender = 0;        // the sending user again; 0 means fromUserId
};
// 5383 in both directions: the envelope target is the to user only when the
// chat type is not 0.
Bytes encodeChat(const ChatLine& line);
std::optional<ChatLine> decodeChat(std::span<const uint8_t> record);

struct Heartbeat {
    int64_t userId = 0;
    int32_t roomId = 0;
};
Bytes encodeHeartbeat(const Heartbeat& beat);
// Exactly 14 bytes of id 5603, else empty.
std::optional<Heartbeat> decodeHeartbeat(std::span<const uint8_t> record);

// 5507 as the client sends it (stage 1 carries p, stage 2 A).
struct KeyExchange {
    int32_t stage = 0;
    int64_t userId = 0;
    int32_t wordCount = 0;
    Bytes value{};
};
Bytes encodeKeyExchange(const KeyExchange& exchange);
// Empty when the record is not a whole 5507 with as many value bytes as it declares.
std::optional<KeyExchange> decodeKeyExchange(std::span<const uint8_t> record);

// 5508: stage, an int64 and a byte the client ignores, word count 4, length, B.
Bytes encodeServerKey(std::span<const uint8_t> serverValue, int32_t stage = 1, int64_t userId = 0);
// 5509: int32 length, the inner record enciphered with AES-128 ECB under key
// (zero-padded to 16).
Bytes encodeEnvelope(std::span<const uint8_t> key, std::span<const uint8_t> inner);

struct Balance {
    int64_t userId = 0;
    int64_t balance = 0;
    uint8_t value1 = 0;
    int32_t value2 = 0;
};
Bytes encodeBalance(const Balance& balance);

} // namespace peers
