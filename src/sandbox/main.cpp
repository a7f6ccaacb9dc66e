// velmora-sandbox: plays every server the client talks to, on loopback ports
// it prints: the room server with simulated viewers, the message-push server,
// the account server on 127.0.0.1 to .3, the HTTP services of the demo world and a real nginx-rtmp with a demo
// stream. With --settings FILE it also writes the client settings that point
// velmora at it. It runs until SIGINT or SIGTERM (or --seconds N have passed).
// The analytics service's online version is the client's own, so the client
// leaves its store-review state; --store-review serves one older than any
// (the state a store reviewer's copy is in).
#include "DemoStream.h"
#include "SandboxRoomServer.h"

#include "peers/AccountServerPeer.h"
#include "peers/HttpPeer.h"
#include "peers/NginxRtmpServer.h"
#include "peers/PushServerPeer.h"
#include "peers/ServiceRoutes.h"
#include "peers/ServiceWorld.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

// The image host draws its pictures with Pango, whose fontconfig keeps its
// caches for the life of the process: a leak check of a sanitized build must
// not call them leaks and end the sandbox with a failure.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

std::mutex g_printLock;

void say(const std::string& line)
{
    std::lock_guard lock(g_printLock);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min, local.tm_sec,
                  now.tv_nsec / 1000000);
    std::printf("%s sandbox %s\n", stamp, line.c_str());
    std::fflush(stdout);
}

int usage(const char* message)
{
    std::fprintf(stderr, "velmora-sandbox: %s\nusage: velmora-sandbox [--settings FILE] [--seconds N] [--store-review]\n",
                 message);
    return 2;
}

// Written whole to a temporary file and renamed, so a reader never sees half.
bool writeSettings(const std::filesystem::path& file, const nlohmann::json& settings)
{
    const auto temporary = file.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << settings.dump(2) << "\n";
        if (!out)
            return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
    return !error;
}


struct Options {
    std::optional<std::filesystem::path> settingsFile;
    std::optional<int> seconds;
    bool storeReview = false;
};

// The command line into `options`; an exit status when the program is to
// end at once (its help asked for, or a bad argument).
std::optional<int> readOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::printf("usage: velmora-sandbox [--settings FILE] [--seconds N] [--store-review]\n");
            return 0;
        }
        if (arg == "--store-review") {
            options.storeReview = true;
            continue;
        }
        if ((arg == "--settings" || arg == "--seconds") && i + 1 >= argc)
            return usage((arg + " needs a value").c_str());
        if (arg == "--settings") {
            options.settingsFile = argv[++i];
            if (options.settingsFile->empty())
                return usage("--settings needs a file name");
        } else if (arg == "--seconds") {
            const std::string text = argv[++i];
            int value = 0;
            auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (error != std::errc() || end != text.data() + text.size() || value <= 0)
                return usage("--seconds needs a whole number above 0");
            options.seconds = value;
        } else {
            return usage(("unknown argument " + arg).c_str());
        }
    }
    return std::nullopt;
}

// The client settings that point velmora at the sandbox's servers.
nlohmann::json clientSettings(uint16_t httpPort, uint16_t pushPort, const peers::AccountServerPeer* account)
{
    const std::string base = "http://127.0.0.1:" + std::to_string(httpPort) + "/";
    // Every service host of the client, all on the one HTTP peer.
    nlohmann::json settings = {
        {"VMWebHost", base},
        {"VMSwitchHost", base},
        {"VMLiveWebHost", base},
        {"VMGiftListHost", base},
        {"VMHongBaoHost", base},
        {"VMApiHost", base},
        {"VMAppHost", base},
        {"VMWebPageHost", base},
        {"VMExternalHost", "127.0.0.1:" + std::to_string(httpPort)},
        {"VMWechatHost", base},
        // WeChat, QQ and Weibo: the user grants every login asked for.
        {"VMOutsideAuthHost", base},
        // The analytics service's remote properties, the online version among them.
        {"VMOnlineConfigHost", base},
        {"VMListServiceHost", base},
        {"VMTaskHost", base},
        {"VMAccountPortalHost", base},
        {"VMStatisticsHost", "127.0.0.1:" + std::to_string(httpPort)},
        // The outside song service: host name and port, no scheme.
        {"VMSongSearchHost", "127.0.0.1:" + std::to_string(httpPort)},
        // Picture addresses are this host followed by an absolute path.
        {"VMImageHost", "http://127.0.0.1:" + std::to_string(httpPort)},
        // An anchor's broadcast here is the synthetic test pattern and
        // tone, never the machine's camera and microphone.
        {"MediaCaptureSource", "synthetic"},
        {"VMMpsHost", "127.0.0.1"},
        {"VMMpsPort", pushPort},
        // The gift catalogue's second source and the outside-login
        // token exchange of the WeChat open platform.
        {"VMGiftServiceHost", base},
        {"VMWechatOpenHost", base},
        {"VMActivityImageHost", "http://127.0.0.1:" + std::to_string(httpPort)},
        {"VMCarrierHost", base},
        {"VMPlainSiteHost", base},
        {"VMTestRoomHost", "127.0.0.1"},
        // The mic media service's lookups: host and port, no scheme.
        {"VMAvsLookupHost", "127.0.0.1:" + std::to_string(httpPort)},
        {"VMHallInfoHost", "127.0.0.1:" + std::to_string(httpPort)},
    };
    // The older side services (anchor index and bookmarks, versions,
    // static files, room configuration, VIP, recharge, uploads, games,
    // red packets, the main site and its pages) each have a built-in host
    // of their own; every one of them is this HTTP peer.
    for (const char* key : {"VMAnchorIndexHost", "VMVersionHost", "VMStaticFileHost", "VMPopularAnchorHost",
                            "VMRoomConfigHost", "VMMediaLookupHost", "VMVipHost", "VMVipPhotoHost",
                            "VMRechargeHost", "VMUploadHost", "VMOpenHost", "VMRoomGamesHost", "VMRedPacketHost",
                            "VMClientHost", "VMMainSiteHost", "VMSpaceHost", "VMMobileHost", "VMStaticHost",
                            "VMActivityPictureHost"})
        settings[key] = base;
    if (account) {
        for (int host = 0; host < 3; ++host)
            settings["VMAccountServerHost" + std::to_string(host + 1)] = peers::AccountServerPeer::hostAddress(host);
        settings["VMAccountServerPort"] = account->port();
        settings["VMAccountPassportHost"] = base;
        settings["VMAccountPayHost"] = base;
        settings["VMAccountLoginHost"] = base;
        settings["VMAccountClientHost"] = base;
    }
    return settings;
}

// Where each server listens, as the sandbox's first lines say it.
void sayAddresses(const peers::ServiceWorld& world, uint16_t roomPort, uint16_t pushPort,
                  const peers::AccountServerPeer* account, uint16_t httpPort, uint16_t rtmpPort, bool storeReview)
{
    const std::string base = "http://127.0.0.1:" + std::to_string(httpPort) + "/";
    say("room server    127.0.0.1:" + std::to_string(roomPort));
    say("push server    127.0.0.1:" + std::to_string(pushPort));
    if (account)
        say("account server 127.0.0.1-3:" + std::to_string(account->port()) + " (UDP)");
    say("HTTP services  " + base);
    if (!world.pullUrl(0).empty())
        say("RTMP server    rtmp://127.0.0.1:" + std::to_string(rtmpPort) + "/live (demo stream "
            + world.pullUrl(0) + ")");
    say("account        phone " + std::string(peers::ServiceWorld::kAccountPhone) + ", any password");
    say("online version " + world.onlineVersion() + (storeReview ? " (the app is in store review)" : ""));
}

// Until a stop signal comes (its number) or the seconds have passed (0).
int waitForStop(const sigset_t& stopSignals, std::optional<int> seconds)
{
    timespec wait{seconds.value_or(0), 0};
    int signal = -1;
    do {
        signal = seconds ? sigtimedwait(&stopSignals, nullptr, &wait) : sigwaitinfo(&stopSignals, nullptr);
    } while (signal < 0 && errno == EINTR);
    return signal > 0 ? signal : 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (const auto exit = readOptions(argc, argv, options))
        return *exit;

    // A sandbox may run for hours: nothing is recorded. nginx is started
    // before the stop signals are blocked, so that it does not inherit the
    // mask and can still be stopped.
    peers::NginxRtmpServer::Options rtmpOptions;
    rtmpOptions.record = false;
    peers::NginxRtmpServer rtmp(rtmpOptions);
    const bool rtmpStarted = rtmp.start();

    // Every thread started below inherits this mask, so the signals wait for
    // the main thread's sigtimedwait and nobody else.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    auto world = std::make_shared<peers::ServiceWorld>();
    world->followListedAnchors(peers::ServiceWorld::kAccountId);
    // "0" orders before every installed version.
    world->setOnlineVersion(options.storeReview ? "0" : VELMORA_INSTALLED_VERSION);

    // The push server answers any login that comes (the client opens it after
    // a login over the account server).
    peers::PushServerPeer push;
    push.setAutoAnswer(peers::PushServerPeer::AutoAnswer{});
    // A balance that changes (a gift, a credit) is pushed to the client as a
    // balance notice. A credit's notice carries the amount credited, upon
    // which the client asks the balance service again (the amount may be
    // counted in what it already holds). A gift's carries none: the
    // room server's records have told the client the balance it left, and the
    // notice goes after them.
    const auto pushBalance = [&push](int64_t userId, int64_t balance, int64_t gain) {
        const std::string notice = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><msg><msg_type>4</msg_type><src_id>" +
                                   std::to_string(userId) + "</src_id><gain_value>" + std::to_string(gain) +
                                   "</gain_value></msg>";
        if (push.isConnected() && push.pushMessage(0, peers::toBytes(notice)))
            say("push server: balance notice to user " + std::to_string(userId) + " (" + std::to_string(balance) + ")");
    };
    world->setBalanceObserver(pushBalance);
    // No phone receives the account service's SMS codes: the sandbox shows
    // each, so that a user can register or confirm in the window.
    world->setSmsObserver([](const std::string& mobile, const std::string& code) {
        say("account service: SMS code " + code + " sent to " + mobile);
    });
    struct ObserverEnd {
        std::shared_ptr<peers::ServiceWorld> world;
        ~ObserverEnd()
        {
            world->setBalanceObserver({});
            world->setSmsObserver({});
        }
    } observerEnd{world};
    SandboxRoomServer room(world, say,
                           rtmpStarted ? "rtmp://127.0.0.1:" + std::to_string(rtmp.port()) + "/live/" : std::string(),
                           std::chrono::milliseconds(1000),
                           [&pushBalance](int64_t userId, int64_t balance) { pushBalance(userId, balance, 0); });
    world->setRoomServer("127.0.0.1", room.port());

    // The account server logs in the world's users. Without 127.0.0.2 and .3
    // the rest of the sandbox still serves.
    std::unique_ptr<peers::AccountServerPeer> account;
    try {
        account = std::make_unique<peers::AccountServerPeer>();
        account->serveWorld(world);
    } catch (const std::exception& error) {
        say(std::string("account server: ") + error.what());
    }

    std::unique_ptr<DemoStream> demo;
    if (rtmpStarted) {
        demo = std::make_unique<DemoStream>(rtmp, "demo");
        if (demo->ok())
            world->setPullBase("rtmp://127.0.0.1:" + std::to_string(rtmp.port()) + "/live/");
        else
            say("rtmp: " + demo->error());
    } else {
        say("rtmp: no RTMP server: " + rtmp.error());
    }

    peers::HttpPeer http;
    http.serve(peers::serviceRoutes(world));

    sayAddresses(*world, room.port(), push.port(), account.get(), http.port(), rtmp.port(), options.storeReview);

    if (options.settingsFile) {
        if (!writeSettings(*options.settingsFile, clientSettings(http.port(), push.port(), account.get()))) {
            std::fprintf(stderr, "velmora-sandbox: cannot write %s: %s\n", options.settingsFile->c_str(),
                         std::strerror(errno));
            return 1;
        }
        say("settings       " + options.settingsFile->string());
    }
    say("ready");

    const int signal = waitForStop(stopSignals, options.seconds);
    say(signal > 0 ? std::string("stopping (") + strsignal(signal) + ")" : "stopping (time is up)");
    return 0;
}
