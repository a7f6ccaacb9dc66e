/*
 * Keeps one process-wide key string behind a mutex and hands the log sink straight to the logger.
 */
#include "RoomKernel/CKernelSetting.h"

#include <mutex>

const char* const CKernelSetting::DEFAULT_BODY_CIPHER_KEY = "Raq,7vtK";

namespace {

std::mutex& SettingMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Returns a live reference, so callers must hold SettingMutex while using it.
std::string& BodyCipherKey()
{
    static std::string key = CKernelSetting::DEFAULT_BODY_CIPHER_KEY;
    return key;
}

} // namespace

std::string CKernelSetting::GetBodyCipherKey()
{
    std::lock_guard<std::mutex> lock(SettingMutex());
    // The copy is made before the lock is released, so a concurrent set cannot tear it.
    return BodyCipherKey();
}

void CKernelSetting::SetBodyCipherKey(const std::string& astrKey)
{
    std::lock_guard<std::mutex> lock(SettingMutex());
    BodyCipherKey() = astrKey;
}

void CKernelSetting::SetLogSink(KernelLogSink aSink)
{
    SetKernelLogSink(std::move(aSink));
}
