// What the account kernel tests share: a clock the test moves, a host that
// records every sink call, and replies as the server would send them.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "account_kernel/AccountDefaults.h"
#include "account_kernel/interface/IOBaseProcess.h"
#include "account_kernel/interface/IZORPProcess.h"
#include "account_kernel/kernel/CZORPKernel.h"
#include "account_kernel/pack/OBlowfish.h"
#include "account_kernel/pack/OPackRecord.h"
#include "account_kernel/pack/PackPayload.h"
#include "account_kernel/records/OPackSerializer.h"

namespace account_test {

struct TestClock {
    std::atomic<int64_t> ms { 100000 };   // second 100
    int64_t operator()() const { return ms.load(); }
    void AdvanceSeconds(int64_t s) { ms += s * 1000; }
};

// The host: records sink calls as text lines; SwitchThread only counts (the
// test runs the tasks), unless runTasksAtOnce is set.
class RecordingHost : public IZORPProcess, public IOBaseProcess {
public:
    bool GetInterface(int32_t, void** appInterface) override
    {
        *appInterface = static_cast<IOBaseProcess*>(this);
        return true;
    }
    void SwitchThread() override { ++switches; }

    void OnLoginRet(uint8_t result, int64_t userId, const char* reason, uint8_t isNew, const char* token) override
    {
        Add("login " + std::to_string(result) + " " + std::to_string(userId) + " " + reason + " " +
            std::to_string(isNew) + " " + token);
    }
    void OnUserInfo(int64_t userId, const char* nick, int32_t, bool, int32_t, int32_t, int32_t, uint8_t, uint8_t,
                    const char*, const char*, const char*, const char*, const char*) override
    {
        Add("info " + std::to_string(userId) + " " + nick);
    }
    void OnChgUserInfo(uint8_t result, uint8_t option, int64_t) override
    {
        Add("profile " + std::to_string(result) + " " + std::to_string(option));
    }
    void OnStoreRoomList(const STRU_OSTORE_ROOM_ENTRY* rooms, int32_t count) override
    {
        std::string line = "rooms " + std::to_string(count);
        for (int32_t i = 0; i < count; ++i) line += " " + std::to_string(rooms[i].dwRoomId) + ":" + rooms[i].pRoomName;
        Add(line);
    }
    void OnUserValue(int64_t userId, uint32_t sum, const STRU_OUSER_VALUE_ENTRY*, int32_t count) override
    {
        Add("values " + std::to_string(userId) + " " + std::to_string(sum) + " " + std::to_string(count));
    }
    void OnStoreRoom(int64_t, int32_t roomId, uint8_t type, const char* name) override
    {
        Add("store " + std::to_string(roomId) + " " + std::to_string(type) + " " + name);
    }
    void OnStatusChg(int64_t userId, int32_t newState) override
    {
        Add("status " + std::to_string(userId) + " " + std::to_string(newState));
    }

    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    std::atomic<int> switches { 0 };

private:
    void Add(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(line);
    }
    std::mutex mutex;
    std::vector<std::string> calls;
};

// A kernel service that records what the request object and the pack
// manager hand it, without sockets or threads.
class RecordingService : public IOKernelService {
public:
    struct Sent {
        uint16_t wMsgId;
        std::vector<uint8_t> vecData;
        uint8_t byNeedReply;
        uint8_t byResendCount;
        uint16_t wTimeOut;
        uint16_t wPrefix;
    };
    void SendData(int64_t, const uint8_t* data, uint16_t len, uint8_t needReply, uint8_t resends, uint16_t timeOut,
                  uint16_t) override
    {
        sent.push_back({ uint16_t(len >= 2 ? data[0] | data[1] << 8 : 0), std::vector<uint8_t>(data, data + len),
                         needReply, resends, timeOut, prefix });
    }
    void SendPack(const OPackRecord& record) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        resent.push_back(record.wSequence);
    }
    void SetPackPrefix(uint16_t value) override { prefix = value; }
    void Open() override { log.push_back("open"); }
    void Close() override { log.push_back("close"); }
    void ResetToken() override { log.push_back("reset"); }
    STRU_OLOGIN_INFO GetLoginInfo() override { return info; }
    void UpdateLoginInfo(const std::function<void(STRU_OLOGIN_INFO&)>& update) override { update(info); }
    void SetFailOver(uint8_t flag) override { log.push_back("failover " + std::to_string(flag)); }

    std::vector<uint16_t> Resent()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return resent;
    }

    std::vector<Sent> sent;
    std::vector<std::string> log;
    STRU_OLOGIN_INFO info;
    uint16_t prefix = 0;

private:
    std::mutex mutex;
    std::vector<uint16_t> resent;
};

// Lets the kernel's network thread finish a whole pass begun after this
// call (after the test moved its clock). False when none came within 10 s.
inline bool AwaitNetworkPass(CZORPKernel& kernel)
{
    const uint64_t target = kernel.GetPassCount() + 2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (kernel.GetPassCount() < target) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        kernel.Wake();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A socket payload as the server sends it: one record in a pack of the given
// kind and sequence, from the given user, carrying the given token.
template <class Record>
std::vector<uint8_t> ServerPayload(Record record, uint16_t sequence, uint8_t kind = OPackRecord::KIND_REPLY,
                                   const char* token = kAccountDefaultToken, int64_t userId = 0)
{
    static const OBlowfish cipher(kAccountDefaultWireKey);
    uint8_t data[1025];
    const int32_t len = OPackRecordInto(record, data, sizeof(data));
    auto pack = std::make_unique<OPackRecord>();
    pack->FillForSend("127.0.0.1", 0, data, size_t(len), sequence, kind, 0, 0, userId, token, 0);
    uint8_t datagram[OPackRecord::SEND_CAPACITY];
    uint16_t datagramLen = 0;
    OPackRecord::Pack(cipher, *pack, datagram, datagramLen, sizeof(datagram));
    std::vector<uint8_t> payload(datagramLen + 2u);
    size_t payloadLen = 0;
    WritePackPayload(datagram, datagramLen, payload.data(), payload.size(), payloadLen);
    return payload;
}

} // namespace account_test
