// A second process for the settings tests: runs the launch steps that write
// the foundation's settings into the app home named by $VELMORA_HOME, as the
// app does at start-up, and exits.
#include "foundation/VMWebClientManager.h"
#include "platform/AppHome.h"

int main(int argc, char** argv)
{
    platform::AppHome::configure(argc, argv);
    auto& client = VMWebClientManager::defaultWebClient();
    client.checkIsUTF8();
    client.didFinishLaunching();
    return 0;
}
