// What the loops do with work that throws: MainLoop's posted and timed work,
// OperationQueue's operations and NotificationCenter's observers are each
// caught whatever they throw, logged as an error that names where they ran,
// and the loop goes on with the next; the throw goes no further, so one
// faulty callback neither ends the program nor stalls its loop. A program
// may set one hook, told of each such throw once it is logged: the test
// programs fail the running case there. Any thread; the hook runs on the
// thread the work ran on. Not for work that means to fail: it reports.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

class ThrownWork {
public:
    // Told the logged line, as "<where> threw: <what>".
    using Hook = std::function<void(const std::string& message)>;

    // Only from inside a catch handler: logs the exception being handled as
    // thrown by `where`, under the catching function and line, and tells the
    // hook.
    static void caught(std::string_view where, const char* function = __builtin_FUNCTION(),
                       int line = __builtin_LINE());
    // Sets the hook (an empty one: logged only); answers the one before.
    static Hook setHook(Hook hook);
};

} // namespace platform
