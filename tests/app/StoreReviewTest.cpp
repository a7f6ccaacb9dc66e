// The store-review state as the user meets it against the sandbox: the online
// version the sandbox serves decides whether the me page offers its exchange
// row (the withdrawal page) and the recharge screen its other ways to pay.
#include "SandboxFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Where the screen dumps of the script below begin: the me page, the
// recharge screen, and what the exchange row opened.
std::vector<std::string> screensOf(const std::string& output)
{
    std::vector<std::string> screens;
    std::string current;
    bool inScreen = false;
    for (const auto& line : linesWith(output, {""})) {
        const bool screenLine = line.size() > 13 && line.compare(13, 7, "screen ") == 0;
        if (screenLine)
            current += line + "\n";
        else if (inScreen)
            screens.push_back(std::exchange(current, {}));
        inScreen = screenLine;
    }
    if (inScreen)
        screens.push_back(current);
    return screens;
}

} // namespace

TEST(StoreReview, TheSandboxsOnlineVersionDecidesWhatThePayScreensOffer)
{
    struct Row {
        const char* why;
        std::vector<std::string> sandboxArgs;
        bool review;
    };
    const Row rows[] = {
        // The sandbox serves the installed version as the online one: what a
        // user of the released app sees.
        {"the online version is the installed one", {}, false},
        // The sandbox's setting: an online version older than the installed
        // one, as while the store reviews a new version.
        {"--store-review", {"--store-review"}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        SandboxFixture sandbox(row.sandboxArgs);
        ASSERT_EQ(sandbox.error(), "");
        const auto script = sandbox.folder() / "review.txt";
        // The version is compared at launch and, while it is not known yet,
        // again every 5 s: the login and the wait pass the first re-check.
        std::ofstream(script) << "accountlogin 13800000000 sandbox-password\nwait 6\ntab 3\nwait 2\nscreen\n"
                                 "tap 充值\nwait 2\nscreen\nback\nwait 1\ntap 兑换\nwait 2\nscreen\nquit\n";
        const auto run = sandbox.runClient({"--script", script.string()}, std::chrono::minutes(2));
        ASSERT_TRUE(run.ended) << run.output;
        EXPECT_EQ(run.status, 0) << run.output;
        const auto screens = screensOf(run.output);
        ASSERT_EQ(screens.size(), 3u) << run.output;
        const std::string& mePage = screens[0];
        const std::string& recharge = screens[1];
        const std::string& exchange = screens[2];
        ASSERT_NE(mePage.find("<XXNewPersionCtrl>"), std::string::npos) << mePage;
        ASSERT_NE(recharge.find("<VMDirectRechargeCtrl>"), std::string::npos) << recharge;
        EXPECT_EQ(mePage.find("text=\"兑换\"") == std::string::npos, row.review) << mePage;
        EXPECT_EQ(recharge.find("text=\"其他充值方式\"") == std::string::npos, row.review) << recharge;
        // The exchange row opens the withdrawal page the web-page host serves.
        const auto refused = linesWith(run.output, {"error", "tap", "兑换"});
        EXPECT_EQ(refused.empty(), !row.review) << run.output;
        EXPECT_EQ(exchange.find("<VMCommonWebViewCtrl>") == std::string::npos, row.review) << exchange;
        EXPECT_EQ(linesWith(run.output, {" error    "}).size(), row.review ? 1u : 0u) << run.output;
    }
}
