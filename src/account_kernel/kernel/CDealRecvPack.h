// The account kernel's receive dispatcher: maps a received record's message
// id to its handler, which decodes the reply, updates the kernel and calls
// the host's account sink. Runs on the thread that runs the kernel's tasks.
#pragma once

#include <cstdint>
#include <map>

#include "account_kernel/interface/IDealPack.h"

class CZORPKernel;

class CDealRecvPack : public IDealPack {
public:
    explicit CDealRecvPack(CZORPKernel& arKernel);

    int32_t Deal(const uint8_t* apData, uint16_t awLen, uint16_t awMsgId, uint16_t awSequence, int64_t ai64UserId,
                 const char* apHost, uint16_t awPort) override;

private:
    using Handler = int32_t (CDealRecvPack::*)(const uint8_t* apData, uint16_t awLen);

    int32_t OnRedirect(const uint8_t* apData, uint16_t awLen);
    int32_t OnLoginResult(const uint8_t* apData, uint16_t awLen);
    int32_t OnStatusChange(const uint8_t* apData, uint16_t awLen);
    int32_t OnKeepAliveAnswer(const uint8_t* apData, uint16_t awLen);
    int32_t OnUserValue(const uint8_t* apData, uint16_t awLen);
    int32_t OnUserInfo(const uint8_t* apData, uint16_t awLen);
    int32_t OnStoreRoomList(const uint8_t* apData, uint16_t awLen);
    int32_t OnStoreRoom(const uint8_t* apData, uint16_t awLen);
    int32_t OnChgUserInfo(const uint8_t* apData, uint16_t awLen);

    std::map<int32_t, Handler> m_mapHandlers;
    CZORPKernel& m_rKernel;
};
