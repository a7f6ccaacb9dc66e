// The song list's tests: the demo world's song service on a loopback peer
// (the search and each song's files), an app home of the program's own, the
// main loop on the virtual clock from the start (the capture singleton's
// position timer runs on it), every audio queue playing into a recording
// sink, and a 375 x 667 key window whose root is a navigation stack. Each
// case starts with an empty download folder and a stopped player.
#pragma once

#include "app_kit/BSNavigationController.h"
#include "foundation/XXDownLoadManager.h"
#include "model/XXMusicObj.h"
#include "peers/HttpPeer.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace karaoke_test {

class WindowDelegate : public ui::UIApplicationDelegate {
public:
    ui::UIWindow* mainWindow() const override { return window.get(); }
    std::shared_ptr<ui::UIWindow> window;
};

class KaraokeScreenTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the main loop until pred holds; the peer's replies take real time.
    static bool pump(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    static void advance(std::chrono::milliseconds ms);

    ui::UIWindow& window() { return *m_delegate.window; }
    BSNavigationController& nav() { return *m_nav; }
    void push(const std::shared_ptr<ui::UIViewController>& screen);

    // The catalogue's song (0 based) with its files on this peer.
    std::shared_ptr<XXMusicObj> catalogueSong(size_t index) const;
    // A song whose three files (2000 bytes each, not playable) lie under
    // /test/<name>/ on the peer: "vocal.mp3", "music.mp3", "song.mdm".
    std::shared_ptr<XXMusicObj> testSong(int64_t id, const std::string& name);
    static peers::HttpPeerReply binaryReply(size_t size = 2000);
    // Fetches the three files through the download manager.
    void download(const XXMusicObj& song);
    static std::string localPath(const std::string& url);
    static bool isLocal(const std::string& url);

    std::vector<std::string> toasts();
    // Every visible label text under the view, in tree order.
    static std::vector<std::string> texts(ui::UIView& root);
    std::string snapshot(const std::string& name);

    peers::HttpPeer m_peer;

private:
    WindowDelegate m_delegate;
    std::shared_ptr<BSNavigationController> m_nav;
};

} // namespace karaoke_test
