// The console's kept screens in the test's own process: the app shell
// launched headless as the console launches it, with the demo world's HTTP
// services behind it. The screens are the process's own once started, so
// each case runs in a process of its own.
#include "ConsoleScreens.h"

#include "peers/HttpPeer.h"
#include "peers/ServiceRoutes.h"
#include "peers/ServiceWorld.h"
#include "platform/AppHome.h"
#include "platform/DiskWriter.h"
#include "platform/Files.h"
#include "platform/MainLoop.h"
#include "support/LogCapture.h"
#include "support/TempAppHome.h"
#include "web_api/ServerURL.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

[[maybe_unused]] const test_support::TempAppHome& gScreensHome = test_support::TempAppHome::install("velmora-console");

} // namespace

// A picture the disk refuses is never written again (no later change of the
// screen replaces it): its failure is logged as the snapshot's own, in the
// words snap answers with, and not as a file that its next change rewrites.
TEST(ConsoleScreens, APictureTheDiskRefusesIsLoggedAsTheSnapshotThatWasNotWritten)
{
    platform::MainLoop::main().bindToCurrentThread();
    auto world = std::make_shared<peers::ServiceWorld>();
    peers::HttpPeer peer;
    peer.serve(peers::serviceRoutes(world));
    ServerURL::setApiHost(peer.url("/"));
    ServerURL::setExternalHost("127.0.0.1:" + std::to_string(peer.port()));

    auto& screens = ConsoleScreens::shared();
    ASSERT_TRUE(screens.start(gScreensHome.path() / "snapshots"));
    ASSERT_TRUE(platform::DiskWriter::shared().flush()) << "the start-up's screen is on disk";

    char picture[32];
    std::snprintf(picture, sizeof picture, "%02zu-refused.png", screens.written() + 1);
    test_support::LogCapture log;
    platform::files::setWriteFaultForTesting(platform::files::WriteFault::Full, picture);
    std::string error;
    const auto path = screens.keep("refused", error);
    ASSERT_TRUE(path) << error;
    ASSERT_EQ(path->filename(), picture);
    // The writer's wait includes the done calls: what it logs is in by then.
    EXPECT_FALSE(platform::DiskWriter::shared().flush(*path));
    platform::files::setWriteFaultForTesting(platform::files::WriteFault::None);

    const std::string notWritten =
        "the snapshot could not be written in " + platform::AppHome::shown(screens.folder()).string();
    EXPECT_EQ(log.count(notWritten), 1u) << log.text();
    EXPECT_FALSE(log.contains("written again")) << log.text();
    EXPECT_FALSE(platform::files::exists(*path));

    ServerURL::setApiHost("");
    ServerURL::setExternalHost("");
}
