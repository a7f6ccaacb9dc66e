// The user the kernel logs in and sends as: set by the host through
// ISdkKernel::SetUserInfo, rewritten by a visitor's identity on the network
// thread. The kernel guards its one copy and hands readers whole copies.
#pragma once

#include <cstdint>
#include <string>

struct KernelUserInfo {
    int64_t i64UserId = 0;          // 0 for a visitor
    uint16_t wPhotoNum = 0;
    std::string strAccount;
    std::string strPassword;        // never logged
    std::string strPasswordDigest;  // characters 5 to 28 of the lower-case MD5 hex of the password
    int32_t iGivenGiftBase = 0;
    int32_t iGivenGiftLevel = 0;
    int32_t iReceivedGiftBase = 0;
    int32_t iReceivedGiftLevel = 0;
};
