// The message-push client as the host sees it (interface id 400): connect to
// a push server (logged in as the kernel's user as soon as the connection
// stands, reconnected after every close until Close), close, and the connect
// type sent with the login. Called on the host's threads.
#pragma once

#include <cstdint>

class IMpsKernel {
public:
    enum { INTERFACE_ID = 400 };
    enum { CONNECT_STARTED = 1, CONNECT_NOT_STARTED = 0, CONNECT_UNRESOLVED = -1 };

    // A host name (its first character a letter) is resolved to its first
    // IPv4 address; one that does not resolve answers CONNECT_UNRESOLVED and
    // changes nothing. Host and port are kept; a connection starts only while
    // the kernel's user id is not 0.
    virtual int32_t Connect(const char* apHost, uint16_t awPort) = 0;
    virtual void Close() = 0;
    virtual void SetConnectType(uint16_t awConnectType) = 0;

protected:
    ~IMpsKernel() = default;
};
