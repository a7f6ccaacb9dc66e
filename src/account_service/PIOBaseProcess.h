// The account kernel's event sink on the host side: turns each event's C
// texts and plain records into the account client's terms and calls the
// matching handler of VMZORPWebClientManager. Called by the kernel's
// dispatcher on the thread that runs its tasks, which is always the main
// thread here (OPZORPProcess::SwitchThread). Holds no state. What comes for a
// login whose session has ended goes to nobody; a login answer is judged by
// the client itself, against the attempt it answers.
#pragma once

#include "account_kernel/interface/IOBaseProcess.h"

#include <optional>
#include <string>

class PIOBaseProcess : public IOBaseProcess {
public:
    void OnLoginRet(uint8_t abyResult, int64_t ai64UserId, const char* apFailReason, uint8_t abyNewUser,
                    const char* apToken) override;
    void OnUserInfo(int64_t ai64UserId, const char* apNickName, int32_t aiPhotoNum, bool abSex, int32_t aiOnlineTime,
                    int32_t aiBirthYear, int32_t aiBirthMonth, uint8_t abyBirthDay, uint8_t abyCountry,
                    const char* apProvince, const char* apCity, const char* apIntro, const char* apMood,
                    const char* apBloodType) override;
    void OnChgUserInfo(uint8_t abyResult, uint8_t abyOption, int64_t ai64UserId) override;
    void OnStoreRoomList(const STRU_OSTORE_ROOM_ENTRY* apRooms, int32_t aiCount) override;
    void OnUserValue(int64_t ai64UserId, uint32_t adwValueSum, const STRU_OUSER_VALUE_ENTRY* apEntries,
                     int32_t aiCount) override;
    void OnStoreRoom(int64_t ai64UserId, int32_t aiRoomId, uint8_t abyType, const char* apRoomName) override;
    void OnStatusChg(int64_t ai64UserId, int32_t aiNewState) override;

    // The token as the client keeps it: nil unless valid UTF-8.
    static std::optional<std::string> tokenText(const char* apToken);
    // The form a token takes in the log: its length only.
    static std::string maskedToken(const char* apToken);
};
