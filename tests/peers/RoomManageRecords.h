// The room records of likes and user management as the room server sees and
// answers them: the client's like (5645, JSON), user management (5551) and mic
// management (5418) requests; the server's like notification (5645), the
// notification that a manager acted on a user (5370) and the answer to a
// management request (5362). Texts are as they go on the wire (the server's
// GB18030). Any thread.
#pragma once

#include "peers/PeerBytes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace peers {

namespace rid {
inline constexpr uint16_t ManageUserResult = 5362;
inline constexpr uint16_t UserOperated = 5370;
inline constexpr uint16_t ManageMic = 5418;
inline constexpr uint16_t ManageUser = 5551;
inline constexpr uint16_t Like = 5645;
} // namespace rid

struct ManageUser {
    int64_t userId = 0;  // the manager
    uint8_t type = 0;
    int64_t targetUserId = 0;
    int32_t value = 0;
    std::string text{};  // as sent
};
std::optional<ManageUser> decodeManageUser(std::span<const uint8_t> record);

struct ManageMic {
    int64_t userId = 0;
    int16_t type = 0;
    int64_t targetUserId = 0;
    uint8_t micIndex = 0;
};
std::optional<ManageMic> decodeManageMic(std::span<const uint8_t> record);

// The liker's id of a like request or notification.
std::optional<int64_t> decodeLike(std::span<const uint8_t> record);
Bytes encodeLike(int64_t userId);

Bytes encodeUserOperated(int64_t managerId, int64_t userId, uint8_t operation, std::string_view description);
Bytes encodeManageUserResult(uint8_t result, int64_t userId, uint8_t type, int64_t targetUserId,
                             std::string_view description);

} // namespace peers
