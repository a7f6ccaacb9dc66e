/*
 * Reads the requests to manage a user or a mic and the like, and writes the like, the notice that
 * a user was acted on and the answer to a management request. Each decoder checks the record id
 * first and returns an empty optional on a mismatch. The management records are binary; the like
 * has a JSON body and goes through the shared JSON record functions both ways.
 */
#include "peers/RoomManageRecords.h"

#include "peers/RoomRecords.h"

#include <nlohmann/json.hpp>

namespace peers {

std::optional<ManageUser> decodeManageUser(std::span<const uint8_t> record)
{
    ByteReader r(record);
    if (r.u16() != rid::ManageUser)
        return std::nullopt;
    ManageUser manage;
    manage.userId = r.i64();
    manage.type = r.u8();
    manage.targetUserId = r.i64();
    manage.value = r.i32();
    manage.text = r.text();
    // A record with bytes left after the text is refused as well as one that ends early.
    if (!r.ok() || !r.atEnd())
        return std::nullopt;
    return manage;
}

std::optional<ManageMic> decodeManageMic(std::span<const uint8_t> record)
{
    ByteReader r(record);
    if (r.u16() != rid::ManageMic)
        return std::nullopt;
    ManageMic manage;
    manage.userId = r.i64();
    // The type is two bytes here but one in ManageUser; a wrong width would shift the target and
    // the mic index.
    manage.type = r.i16();
    manage.targetUserId = r.i64();
    manage.micIndex = r.u8();
    if (!r.ok() || !r.atEnd())
        return std::nullopt;
    return manage;
}

std::optional<int64_t> decodeLike(std::span<const uint8_t> record)
{
    // decodeJsonText does not look at the id, so it is checked here.
    if (record.size() < 2 || ByteReader(record).u16() != rid::Like)
        return std::nullopt;
    const auto text = decodeJsonText(record);
    if (!text)
        return std::nullopt;
    // With false as the last argument a parse error gives a discarded value instead of an
    // exception, and is_object() then refuses it. A uid of "7" or 7.0 is refused too.
    const auto json = nlohmann::json::parse(*text, nullptr, false);
    if (!json.is_object() || !json.contains("uid") || !json["uid"].is_number_integer())
        return std::nullopt;
    return json["uid"].get<int64_t>();
}

Bytes encodeLike(int64_t userId)
{
    return encodeJsonRecord(rid::Like, nlohmann::json{{"uid", userId}}.dump());
}

Bytes encodeUserOperated(int64_t managerId, int64_t userId, uint8_t operation, std::string_view description)
{
    return ByteWriter().u16(rid::UserOperated).i64(managerId).i64(userId).u8(operation).text(description).take();
}

Bytes encodeManageUserResult(uint8_t result, int64_t userId, uint8_t type, int64_t targetUserId,
                             std::string_view description)
{
    return ByteWriter()
        .u16(rid::ManageUserResult)
        .u8(result)
        .i64(userId)
        .u8(type)
        .i64(targetUserId)
        .text(description)
        .take();
}

} // namespace peers
