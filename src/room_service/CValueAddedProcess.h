// The value-added sink (interface 300): gift results and notices, balance,
// loudspeaker lines, awards, fireworks, likes, the anchor's income and levels.
// Each operation converts the kernel's values and calls the room client; the
// gift notices and award lists are assembled here. Kernel thread, one call
// at a time; stateless. Every pointer argument is used only during the call.
#pragma once

#include "RoomKernel/interface/ISdkProcess.h"

// CRoomProcess owns this sink as a member and hands its address to the kernel as an
// IValueAddedProcess, so it lives as long as that singleton. The kernel calls in through the
// interface, and the signatures have to match it.
class CValueAddedProcess : public IValueAddedProcess {
public:
    void OnSendGiftResult(uint8_t abyResult, int64_t ai64Value, int32_t aiValue, const char* apText,
                          int32_t aiValue2) override;
    // Writes a debug log line and makes no client call; the last three numbers are ignored.
    void OnGiftNotify(int64_t ai64FromUserId, int64_t ai64ToUserId, int32_t aiGiftId, const char* apGiftName,
                      int32_t aiUseCount, int32_t aiPackMark, int32_t aiPackBeginNumber, int32_t aiPackUseNumber,
                      int32_t aiReceiverCount) override;
    // apGreetings is only logged, with null shown as empty text, and apText1 and apText2 are not
    // used.
    void OnGiftNotifyEx(int64_t ai64FromUserId, int64_t ai64ToUserId, int32_t aiGiftId, const char* apGiftName,
                        int32_t aiUseCount, int32_t aiPackMark, int32_t aiPackBeginNumber, int32_t aiPackUseNumber,
                        int32_t aiReceiverCount, const char* apText1, const char* apText2, uint8_t abySecret,
                        const char* apGreetings) override;
    // Takes the arguments of OnGiftNotifyEx in the same order plus aiGiftType, but here apText1
    // and apText2 are forwarded.
    void OnOffLineGiftNotify(int64_t ai64FromUserId, int64_t ai64ToUserId, int32_t aiGiftId, const char* apGiftName,
                             int32_t aiUseCount, int32_t aiPackMark, int32_t aiPackBeginNumber,
                             int32_t aiPackUseNumber, int32_t aiReceiverCount, const char* apText1,
                             const char* apText2, uint8_t abySecret, const char* apGreetings,
                             int32_t aiGiftType) override;
    void OnBalanceNotify(int64_t ai64Balance) override;
    // Forwards the content as html text, with no name.
    void OnLoudSpeaker(const STRU_CRS_CL_LOUDSPEAKER_EX_ID* apRecord) override;
    // aiCount is the length of apAwards, and a null array counts as empty. aiValue is not used.
    void OnAwardPropNotify(int32_t aiMark, int64_t ai64UserId, const char* apUserName, int32_t aiGiftId,
                           int32_t aiValue, int32_t aiCount, PRKN_STRU_AWARD_EXTRA_DATA apAwards) override;
    // Takes packed 64-bit words where OnAwardPropNotify takes records, and reports them one by one
    // as well as in a list.
    void OnAwardPropInfo(int32_t aiValue, int64_t ai64UserId, const char* apUserName, int32_t aiValue2,
                         int32_t aiValue3, int32_t aiCount, const int64_t* apValues) override;
    // apText is ignored; the other values are forwarded.
    void OnFireWorksNotify(int64_t ai64UserId, const char* apUserName, int32_t aiGiftId, int32_t aiCount,
                           int64_t ai64Gain, const char* apText) override;
    void OnSendLikeNotify(int64_t ai64UserId) override;
    // A null record is ignored.
    void OnLiveZovuMoneyChageNotify(const STRU_CRS_CL_MONEY_CHANGE_JSON* apRecord) override;
    void OnLiveZovuLevelExpChangeNotify(uint16_t awType, int64_t ai64UserId, const char* apUserName,
                                        int32_t aiBaseLevel, int32_t aiLevel, int64_t ai64Experience,
                                        uint16_t awEffect) override;
    // Unlike the other award callbacks it takes one award and no array. The receiver's id and
    // name, the gift name and the prize value are not used; apBalance is read only when the sender
    // is the logged-in user.
    void OnAwardPropNotifyJson(int64_t ai64FromId, const char* apFromName, int64_t ai64ToId, const char* apToName,
                               int32_t aiGiftId, const char* apGiftName, int32_t aiTimes, const char* apBalance,
                               const char* apPrizeValue) override;
};
