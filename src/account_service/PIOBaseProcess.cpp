/*
 * Turns the account kernel's events into calls on the account client, converting C texts on the
 * way. Everything but the login answer goes through the client's fromKernel, which decides whether
 * the event still belongs to the present login. The lambdas given to it hold references to the
 * event's arguments, so they must run before the event method returns.
 */
#include "account_service/PIOBaseProcess.h"

#include "account_service/VMZORPWebClientManager.h"
#include "foundation/VMStringCategory.h"
#include "foundation/VMUitily.h"
#include "platform/Log.h"
#include "platform/Utf16.h"

#include <cstring>

namespace {

VMZORPWebClientManager& client()
{
    return VMZORPWebClientManager::defaultWebClient();
}

std::string serverText(const char* text)
{
    // A null text becomes an empty one here, so displayText and listText, which build on this,
    // also take null.
    return VMUitily::defaultUitily().exchangeString(text != nullptr ? text : "");
}

std::string displayText(const char* text)
{
    return VMStringCategory::currentAppLocatiStringEXT(serverText(text));
}

std::string listText(const char* text)
{
    return VMStringCategory::currentAppLocatiString(serverText(text));
}

} // namespace

std::optional<std::string> PIOBaseProcess::tokenText(const char* apToken)
{
    // Checked first because a std::string cannot be made from a null pointer.
    if (apToken == nullptr)
        return std::nullopt;
    std::string token(apToken);
    if (!platform::utf16::isValidUtf8(token))
        return std::nullopt;
    return token;
}

std::string PIOBaseProcess::maskedToken(const char* apToken)
{
    return "<" + std::to_string(apToken != nullptr ? std::strlen(apToken) : 0) + " characters>";
}

void PIOBaseProcess::OnLoginRet(uint8_t abyResult, int64_t ai64UserId, const char* apFailReason, uint8_t abyNewUser,
                                const char* apToken)
{
    // The token is the session's secret: only its length is logged.
    VLOG_INFO("ZORP token %s", maskedToken(apToken).c_str());
    // Not wrapped in fromKernel here: OnLoginRetWithResult does that itself, since it must act
    // when the answer is refused. Only the value 1 counts as a new user, and the fixed true marks
    // the answer as the kernel's.
    client().OnLoginRetWithResult(abyResult, ai64UserId, serverText(apFailReason), abyNewUser == 1, true,
                                  tokenText(apToken));
}

void PIOBaseProcess::OnUserInfo(int64_t ai64UserId, const char* apNickName, int32_t aiPhotoNum, bool abSex,
                                int32_t aiOnlineTime, int32_t aiBirthYear, int32_t aiBirthMonth, uint8_t abyBirthDay,
                                uint8_t abyCountry, const char* apProvince, const char* apCity, const char* apIntro,
                                const char* apMood, const char* apBloodType)
{
    client().fromKernel([&] {
        // The order changes on the way: the kernel gives intro, mood, blood type, while the client
        // takes blood type, mood, intro. All are strings, so the compiler would not notice a
        // mix-up.
        client().OnUserInfoWithUserID(ai64UserId, displayText(apNickName), aiPhotoNum, abSex, aiOnlineTime,
                                      aiBirthYear, aiBirthMonth, abyBirthDay, abyCountry, serverText(apProvince),
                                      serverText(apCity), displayText(apBloodType), displayText(apMood),
                                      displayText(apIntro));
    });
}

void PIOBaseProcess::OnChgUserInfo(uint8_t abyResult, uint8_t abyOption, int64_t)
{
    client().fromKernel([&] { client().OnChgUserInfoWithResult(abyResult, abyOption); });
}

void PIOBaseProcess::OnStoreRoomList(const STRU_OSTORE_ROOM_ENTRY* apRooms, int32_t aiCount)
{
    client().fromKernel([&] {
        // The rooms go first and the count closes the list. A null array hands on no room, yet the
        // count still goes out as given.
        for (int32_t i = 0; apRooms != nullptr && i < aiCount; ++i)
            client().OnRoomID(apRooms[i].dwRoomId, listText(apRooms[i].pRoomName));
        client().OnStoreRoomList(aiCount);
    });
}

void PIOBaseProcess::OnUserValue(int64_t ai64UserId, uint32_t adwValueSum, const STRU_OUSER_VALUE_ENTRY* apEntries,
                                 int32_t aiCount)
{
    client().fromKernel([&] {
        auto& c = client();
        // The sum and the entries for each service are stored before the delegate is told, so a
        // screen that reads the values in its callback finds this event's.
        c.OnUserValueWithUserid(ai64UserId, static_cast<int32_t>(adwValueSum));
        for (int32_t i = 0; apEntries != nullptr && i < aiCount; ++i)
            c.OnUserValueWithUserid(ai64UserId, apEntries[i].byServiceType, apEntries[i].byLevel,
                                    static_cast<int32_t>(apEntries[i].dwGrowValue));
        if (auto d = c.delegate())
            d->OnZORPUserValueOfUserLevel(ai64UserId);
    });
}

void PIOBaseProcess::OnStoreRoom(int64_t ai64UserId, int32_t aiRoomId, uint8_t abyType, const char* apRoomName)
{
    client().fromKernel([&] { client().OnStoreRoom(ai64UserId, aiRoomId, abyType, serverText(apRoomName)); });
}

void PIOBaseProcess::OnStatusChg(int64_t ai64UserId, int32_t aiNewState)
{
    client().fromKernel([&] { client().OnStatusChg(ai64UserId, aiNewState); });
}
