/*
 * Builds and reads the room server's basic records: logins and their answers, chat, heartbeats,
 * key agreement, balance and the JSON records that the other record sources also use. Each record
 * opens with a two-byte id, which encoders write through start() and most decoders test with
 * recordId before reading the rest from byte 2. Decoders report a bad record by an empty optional,
 * or, for the room and owner logins, by an error text in the result. An inner record is built
 * first and then passed to encodeWrapper or encodeEnvelope.
 */
#include "peers/RoomRecords.h"

#include "peers/PeerText.h"

#include "peers/ServerKeyAgreement.h"

#include <nlohmann/json.hpp>

namespace peers {

uint16_t recordId(std::span<const uint8_t> record)
{
    // The low byte comes first: FC 14 gives 0x14FC, which is 5372.
    return record.size() < 2 ? 0 : static_cast<uint16_t>(record[0] | record[1] << 8);
}

static ByteWriter start(uint16_t id)
{
    ByteWriter w;
    w.u16(id);
    return w;
}

Bytes encodeWrapper(std::span<const uint8_t> inner, int32_t value, std::optional<uint16_t> declaredLength)
{
    // Only the length field follows declaredLength; the inner bytes are written whole. Ten inner
    // bytes with a declared 20 give a field of 20 and still ten bytes.
    return start(rid::Wrapper)
        .i32(value)
        .u16(declaredLength.value_or(static_cast<uint16_t>(inner.size())))
        .raw(inner)
        .take();
}

std::string RoomLogin::attribute(int32_t type) const
{
    // The first match wins. An attribute with an empty text looks the same to the caller as a
    // missing one.
    for (const auto& a : attributes)
        if (a.type == type)
            return a.text;
    return {};
}

namespace {

// Reads the 17 attributes from the reader; false (with the reason) when the
// layout does not hold or bytes remain.
bool readAttributes(ByteReader& r, uint8_t count, std::vector<LoginAttribute>& out, std::string& error)
{
    // decodeRoomLogin may call this twice with the same vector, so entries of a failed first try
    // must go.
    out.clear();
    for (int i = 0; i < count; ++i) {
        LoginAttribute a;
        a.type = r.i32();
        a.length = r.i32();
        a.text = r.text();
        // Tested before the type, so that a cut record is reported as such and not as a wrong
        // type.
        if (!r.ok()) {
            error = "attribute " + std::to_string(i) + " runs past the end";
            return false;
        }
        // Types must count up from 0 with the position: type 5 at position 3 is an error.
        if (a.type != i) {
            error = "attribute " + std::to_string(i) + " has type " + std::to_string(a.type);
            return false;
        }
        out.push_back(std::move(a));
    }
    // Leftover bytes must fail, since this is part of how decodeRoomLogin tells the layouts with
    // and without an anchor id apart.
    if (!r.atEnd()) {
        error = std::to_string(r.remaining()) + " bytes after the attributes";
        return false;
    }
    return true;
}

} // namespace

// On an error the fields read so far stay filled in, so callers must check ok() before relying on
// them.
RoomLogin decodeRoomLogin(std::span<const uint8_t> record)
{
    RoomLogin login;
    if (recordId(record) != rid::RoomLogin) {
        login.error = "record id " + std::to_string(recordId(record)) + " is not 5372";
        return login;
    }
    // The id matched, so the record has at least two bytes and subspan(2) is valid.
    ByteReader r(record.subspan(2));
    login.clientVersion = r.text();
    login.roomId = r.i32();
    login.userId = r.i64();
    login.accountName = r.text();
    login.photoNumber = r.u16();
    login.password = r.text();
    login.productId = r.u8();
    login.flag = r.i32();
    login.digest = r.text();
    login.zero = r.u8();
    login.attributeCount = r.u8();
    if (!r.ok()) {
        login.error = "record ends before the attribute list";
        return login;
    }
    if (login.attributeCount != 17) {
        login.error = "attribute count is " + std::to_string(login.attributeCount) + ", not 17";
        return login;
    }
    // The anchor id is there only when it is above 0: read the list without
    // it first, and with it when that does not give the exact layout.
    std::string withoutError;
    // Each try reads from its own copy of r, so the second starts again right after the attribute
    // count.
    ByteReader plain = r;
    if (readAttributes(plain, login.attributeCount, login.attributes, withoutError))
        return login;
    ByteReader anchored = r;
    login.anchorId = anchored.i64();
    login.hasAnchorId = true;
    std::string withError;
    if (anchored.ok() && readAttributes(anchored, login.attributeCount, login.attributes, withError)) {
        // The layout fits, but an anchor id of 0 or less should not have been sent: the attributes
        // are kept and ok() is false.
        if (login.anchorId <= 0)
            login.error = "anchor id field present with value " + std::to_string(login.anchorId);
        return login;
    }
    // Neither layout fits. The anchor fields are reset and the error of the plain layout is
    // reported; the attributes may still hold entries of a failed try.
    login.hasAnchorId = false;
    login.anchorId = 0;
    login.error = withoutError;
    return login;
}

std::optional<std::string> decodeVisitorLogin(std::span<const uint8_t> record)
{
    if (recordId(record) != rid::VisitorLogin)
        return std::nullopt;
    ByteReader r(record.subspan(2));
    std::string version = r.text();
    if (!r.ok() || !r.atEnd())
        return std::nullopt;
    return version;
}

std::optional<std::string> decodeJsonText(std::span<const uint8_t> record)
{
    // Four bytes are the id and the text length, the least a record can have. The id itself is not
    // checked, so callers must do that.
    if (record.size() < 4)
        return std::nullopt;
    ByteReader r(record.subspan(2));
    std::string text = r.text();
    if (!r.ok() || !r.atEnd())
        return std::nullopt;
    return text;
}

Bytes encodeJsonRecord(uint16_t id, std::string_view json)
{
    return start(id).text(json).take();
}

Bytes encodeLoginReply(const LoginReply& reply)
{
    return start(rid::LoginResult)
        .u32(reply.token)
        .u8(reply.type)
        .i32(reply.value1)
        .i32(reply.value2)
        .text(reply.reason)
        .text(reply.text2)
        .u16(reply.value3)
        .text(reply.topic)
        .text(reply.salutatory)
        .text(reply.password)
        .text(reply.text3)
        .i32(reply.roomState)
        .u8(reply.value4)
        .text(reply.text4)
        .i64(reply.roomProperty)
        .take();
}

Bytes encodeVisitorIdentity(int64_t userId, std::string_view nickName, uint16_t photoNumber)
{
    return start(rid::VisitorIdentity).i64(userId).text(nickName).u16(photoNumber).take();
}

Bytes encodeChat(const ChatLine& line)
{
    // The body length counts the three texts plus 21: two length fields (2 + 2), both user ids (8
    // + 8) and the type (1). The sender after it is not counted. An empty mood, 3 control bytes
    // and 5 content bytes give 29.
    size_t l1 = line.mood.size(), l2 = line.control.size(), l3 = line.content.size();
    return start(rid::Chat)
        .i32(line.roomId)
        .i64(line.type != 0 ? line.toUserId : 0)
        .u16(static_cast<uint16_t>(21 + l1 + l2 + l3))
        .u16(static_cast<uint16_t>(l1))
        .raw(line.mood)
        .u16(static_cast<uint16_t>(l2))
        .raw(line.control)
        .raw(line.content)
        .i64(line.fromUserId)
        .i64(line.toUserId)
        .u8(line.type)
        .i64(line.sender != 0 ? line.sender : line.fromUserId)
        .take();
}

std::optional<ChatLine> decodeChat(std::span<const uint8_t> record)
{
    if (recordId(record) != rid::Chat)
        return std::nullopt;
    ByteReader r(record.subspan(2));
    ChatLine line;
    line.roomId = r.i32();
    int64_t target = r.i64();
    size_t bodyLength = r.u16();
    size_t l1 = r.u16();
    Bytes mood = r.raw(l1);
    size_t l2 = r.u16();
    Bytes control = r.raw(l2);
    // This must come before the subtraction below, which is unsigned and would wrap to a huge
    // size. The content has no length of its own: a body of 29 with 3 control bytes leaves 29 - 21
    // - 0 - 3 = 5.
    if (!r.ok() || bodyLength < 21 + l1 + l2)
        return std::nullopt;
    Bytes content = r.raw(bodyLength - 21 - l1 - l2);
    line.fromUserId = r.i64();
    line.toUserId = r.i64();
    line.type = r.u8();
    line.sender = r.i64();
    // The target must agree with what encodeChat writes: 0 for type 0, else the to user. A line
    // encoded with sender 0 comes back with the from user as sender.
    if (!r.ok() || !r.atEnd() || target != (line.type != 0 ? line.toUserId : 0))
        return std::nullopt;
    line.mood.assign(mood.begin(), mood.end());
    line.control.assign(control.begin(), control.end());
    line.content.assign(content.begin(), content.end());
    return line;
}

Bytes encodeHeartbeat(const Heartbeat& beat)
{
    return start(rid::Heartbeat).i64(beat.userId).i32(beat.roomId).take();
}

std::optional<Heartbeat> decodeHeartbeat(std::span<const uint8_t> record)
{
    // The exact size, 2 + 8 + 4, makes checks on the reader needless.
    if (recordId(record) != rid::Heartbeat || record.size() != 14)
        return std::nullopt;
    ByteReader r(record.subspan(2));
    Heartbeat beat;
    beat.userId = r.i64();
    beat.roomId = r.i32();
    return beat;
}

Bytes encodeKeyExchange(const KeyExchange& exchange)
{
    // The byte length is taken from the value, but wordCount is written as given and not checked
    // against it.
    return start(rid::KeyExchange)
        .i32(exchange.stage)
        .i64(exchange.userId)
        .i32(exchange.wordCount)
        .i32(static_cast<int32_t>(exchange.value.size()))
        .raw(exchange.value)
        .take();
}

std::optional<KeyExchange> decodeKeyExchange(std::span<const uint8_t> record)
{
    if (recordId(record) != rid::KeyExchange)
        return std::nullopt;
    ByteReader r(record.subspan(2));
    KeyExchange exchange;
    exchange.stage = r.i32();
    exchange.userId = r.i64();
    exchange.wordCount = r.i32();
    int32_t length = r.i32();
    // The declared length must equal the bytes left, so both a cut value and trailing bytes are
    // refused. The sign is tested before the cast to an unsigned size.
    if (!r.ok() || length < 0 || static_cast<size_t>(length) != r.remaining())
        return std::nullopt;
    exchange.value = r.raw(static_cast<size_t>(length));
    return exchange;
}

Bytes encodeServerKey(std::span<const uint8_t> serverValue, int32_t stage, int64_t userId)
{
    return start(rid::ServerKey)
        .i32(stage)
        .i64(userId)
        .u8(0)
        .i32(4)
        .i32(static_cast<int32_t>(serverValue.size()))
        .raw(serverValue)
        .take();
}

Bytes encodeEnvelope(std::span<const uint8_t> key, std::span<const uint8_t> inner)
{
    // Enciphered first, because the length field counts the enciphered bytes and not those of the
    // inner record.
    Bytes data = aesEcbEncrypt(key, inner);
    return start(rid::Envelope).i32(static_cast<int32_t>(data.size())).raw(data).take();
}

Bytes encodeBalance(const Balance& balance)
{
    return start(rid::Balance)
        .i64(balance.userId)
        .i64(balance.balance)
        .u8(balance.value1)
        .i32(balance.value2)
        .take();
}

OwnerLogin decodeOwnerLogin(std::span<const uint8_t> record, const char* charset)
{
    OwnerLogin login;
    if (recordId(record) != rid::OwnerLogin) {
        login.error = "not an owner login";
        return login;
    }
    const auto text = decodeJsonText(record);
    if (!text) {
        login.error = "no JSON text of the declared length";
        return login;
    }
    // The whole text is converted before parsing, as the JSON parser takes only UTF-8. Text
    // already said to be UTF-8 skips this, and bad bytes in it fail at the parse.
    const auto utf8 = std::string_view(charset) == "UTF-8" ? text : convertText(*text, charset, "UTF-8");
    if (!utf8) {
        login.error = std::string("the JSON text is not ") + charset;
        return login;
    }
    const auto json = nlohmann::json::parse(*utf8, nullptr, false);
    if (!json.is_object()) {
        login.error = "not a JSON object";
        return login;
    }
    const auto uid = json.find("uid");
    if (uid == json.end() || !uid->is_number_integer()) {
        login.error = "no whole-number uid";
        return login;
    }
    login.userId = uid->get<int64_t>();
    // Each key is paired with the field it fills. The loop stops at the first key that is missing
    // or not a string, so the error names that one and earlier fields stay set.
    for (auto [key, field] : {std::pair{"nick", &login.nick}, std::pair{"atoken", &login.token},
                              std::pair{"theme", &login.theme}, std::pair{"ver", &login.version}}) {
        const auto value = json.find(key);
        if (value == json.end() || !value->is_string()) {
            login.error = std::string("no text ") + key;
            return login;
        }
        *field = value->get<std::string>();
    }
    // Unlike the keys above, "pid" is optional: when missing or not a whole number it leaves
    // productId at 0 without an error.
    if (const auto pid = json.find("pid"); pid != json.end() && pid->is_number_integer())
        login.productId = pid->get<int64_t>();
    return login;
}

Bytes encodeOwnerLoginResult(const OwnerLoginResult& answer)
{
    const nlohmann::json json = {{"uid", answer.userId},
                                 {"res", answer.result},
                                 {"avstoken", answer.avsToken},
                                 {"reason", answer.reason}};
    return encodeJsonRecord(rid::OwnerLoginResult, json.dump());
}

Bytes encodeOwnerReadyResult(int32_t result)
{
    return encodeJsonRecord(rid::OwnerReadyResult, nlohmann::json{{"ret", result}}.dump());
}

Bytes encodePushUrl(std::string_view url, uint8_t micIndex)
{
    // The mic index goes out as a JSON number: index 2 gives "mid":2.
    return encodeJsonRecord(rid::PushUrl, nlohmann::json{{"url", url}, {"mid", micIndex}}.dump());
}

} // namespace peers
