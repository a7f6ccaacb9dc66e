// The client program. Until the app shell lands it reports its version and the
// folders it would use, so the set-up can be checked end to end.
#include "platform/AppHome.h"
#include "platform/MainLoop.h"

#include <cstdio>

int main(int argc, char** argv)
{
    platform::AppHome::configure(argc, argv);
    platform::MainLoop::main().bindToCurrentThread();
    std::printf("velmora %s\n", platform::AppHome::version().c_str());
    std::printf("home:      %s\n", platform::AppHome::home().c_str());
    std::printf("documents: %s\n", platform::AppHome::documents().c_str());
    std::printf("resources: %s\n", platform::AppHome::resources().c_str());
    return 0;
}
