/*
 * Turns the exception being handled into one line of text, logs it, then passes that text to a
 * hook that is read and swapped under one lock.
 */
#include "platform/ThrownWork.h"

#include "platform/Log.h"

#include <exception>
#include <mutex>
#include <utility>

namespace platform {

namespace {

// Local statics: a test program sets its hook while its statics are made.
std::mutex& hookLock()
{
    static std::mutex lock;
    return lock;
}

ThrownWork::Hook& hook()
{
    static ThrownWork::Hook installed;
    return installed;
}

} // namespace

void ThrownWork::caught(std::string_view where, const char* function, int line)
{
    const std::string place(where);
    std::string message;
    try {
        // Rethrows the caller's current exception so its type can be told apart here; with none
        // being handled, this ends the program.
        throw;
    } catch (const std::exception& e) {
        Log::write(LogLevel::Error, function, line, "%s threw: %s", place.c_str(), e.what());
        message = place + " threw: " + e.what();
    } catch (...) {
        Log::write(LogLevel::Error, function, line, "%s threw a non-standard exception", place.c_str());
        message = place + " threw a non-standard exception";
    }
    // Copied under the lock but called after its release, so a hook may itself call setHook()
    // without deadlock.
    Hook told;
    {
        std::lock_guard<std::mutex> lk(hookLock());
        told = hook();
    }
    if (told)
        told(message);
}

ThrownWork::Hook ThrownWork::setHook(Hook next)
{
    std::lock_guard<std::mutex> lk(hookLock());
    return std::exchange(hook(), std::move(next));
}

} // namespace platform
