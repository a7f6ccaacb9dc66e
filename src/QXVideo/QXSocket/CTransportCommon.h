// What the datagram and the stream transport share: the reference count
// (the last Release closes what the transport holds and deletes it), the
// proxy settings that may change only before the transport is created, the
// time-out and the last error. AddRef and Release are atomic; the rest
// belongs to the transport's owner, as in ITransport.
#pragma once

#include "QXVideo/EngineLog.h"
#include "QXVideo/QXSocket/ITransport.h"

#include <atomic>
#include <string>

namespace cohost {

template <typename Interface>
class CTransportCommon : public Interface {
public:
    int64_t AddRef() override { return ++miRefCount; }
    int64_t Release() override
    {
        const int64_t iCount = --miRefCount;
        if (iCount == 0) {
            OnLastRelease();
            delete this;
        }
        return iCount;
    }
    int SetProxyType(uint16_t ausType) override
    {
        if (mbCreated) {
            musLastError = TRANSPORT_ALREADY_CREATED;
            return 0;
        }
        musProxyType = ausType;
        return 1;
    }
    int SetProxyInfo(const char* apHost, uint16_t ausPort, const char* apUser, const char* apPassword) override
    {
        if (mbCreated) {
            musLastError = TRANSPORT_ALREADY_CREATED;
            return 0;
        }
        // The password never reaches a log line.
        EngineLog("设置代理服务器地址：%s\t端口：%d\t帐号：%s\tauth=%s", apHost ? apHost : "", ausPort,
                  apUser ? apUser : "", apUser && *apUser ? "yes" : "no");
        mstrProxyHost = apHost ? apHost : "";
        musProxyPort = ausPort;
        mstrProxyUser = apUser ? apUser : "";
        mstrProxyPassword = apUser && apPassword ? apPassword : "";
        return 1;
    }
    void SetTimeOut(int aiTimeOut) override { miTimeOut = aiTimeOut; }
    int GetTimeOut() override { return miTimeOut; }
    uint16_t GetLastError() override { return musLastError.load(); }

protected:
    ~CTransportCommon() override = default;
    // Runs once, before the transport deletes itself.
    virtual void OnLastRelease() {}

    std::atomic<int64_t> miRefCount{1};
    int miTimeOut = 2000;
    bool mbCreated = false;
    std::atomic<uint16_t> musLastError{TRANSPORT_OK};
    uint16_t musProxyType = PROXY_NONE;
    std::string mstrProxyHost;
    uint16_t musProxyPort = 1080;
    std::string mstrProxyUser;
    std::string mstrProxyPassword;
};

} // namespace cohost
