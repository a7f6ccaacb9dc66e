// The client program. Until the app shell lands it reports its version and the
// folders it would use, so the set-up can be checked end to end, and then runs
// a console room session against a stand-in room server on 127.0.0.1
// ("--seconds N" sets its length, default 5).
#include "ConsoleRoomServer.h"
#include "ConsoleRoomSession.h"

#include "platform/AppHome.h"
#include "platform/MainLoop.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    platform::AppHome::configure(argc, argv);
    platform::MainLoop::main().bindToCurrentThread();
    std::printf("velmora %s\n", platform::AppHome::version().c_str());
    std::printf("home:      %s\n", platform::AppHome::home().c_str());
    std::printf("documents: %s\n", platform::AppHome::documents().c_str());
    std::printf("resources: %s\n", platform::AppHome::resources().c_str());
    std::fflush(stdout);

    int seconds = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
    if (seconds <= 0) return 0;

    ConsoleRoomServer server;
    if (!server.start()) {
        std::fprintf(stderr, "velmora: the console room server could not listen\n");
        return 1;
    }
    ISdkKernel* pKernel = nullptr;
    GetSdkKernel(&pKernel);
    // The kernel is never destroyed, so neither is the host it calls.
    static auto* s_pSession = new ConsoleRoomSession(*pKernel);
    const int result = s_pSession->run(server.port(), std::chrono::seconds(seconds));
    server.stop();
    return result;
}
