// One mic index's RTMP pull: a new URL gives it a fresh receiver, which it
// starts and stops. Readers take a shared reference to the current receiver
// (GetReceiver), so replacing or stopping it never frees it under them. Called
// from the session's thread; GetReceiver from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "QXVideo/rtmp_recv/CRtmp_Recv.h"

namespace cohost {

class Crtmp_Manager {
public:
    ~Crtmp_Manager() { Stop_PullStream(); }

    // A URL longer than the receiver takes is refused (answers 0, nothing changes).
    int32_t SetUrl(const std::string& astrUrl, int32_t aiIndex);
    int32_t Start_PullStream();
    int32_t Stop_PullStream();
    std::shared_ptr<CRtmp_Recv> GetReceiver() const;
    int32_t GetIndex() const { return miIndex; }

private:
    mutable std::mutex moMutex;
    std::shared_ptr<CRtmp_Recv> mpRecv;
    int32_t miIndex = 0;
};

} // namespace cohost
