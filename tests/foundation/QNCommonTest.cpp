/*
 * Checks the share texts, the per-mic address keys and the identifiers of the two editions against
 * exact expected values. The share text is first built from draws passed in by hand, so every
 * template has a fixed answer, and then from random draws to see that all of them turn up. The key
 * builders are checked by their output and then used to fill the shared user defaults, which shows
 * what clearLiveURL empties and what it leaves.
 */
#include "foundation/NSBundleXX.h"
#include "foundation/QNCommon.h"

#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(QNCommon, ShareTextPutsTheNameIntoTheDrawnTemplate)
{
    struct Case {
        uint32_t draw;
        std::string text;
    };
    // The draw picks a template by its remainder after division by 3: 5 gives 2, and 4294967295
    // gives 0. Read as a signed number, that last draw would be -1 and have no such remainder.
    for (const Case& c : {Case{0, " Ann 直播间这么多人，发生了啥？快来凑凑热闹"}, Case{1, " Ann 正在直播，是兄弟的快来顶下！"},
                          Case{2, "快来和 Ann 聊聊直播的那点事..."}, Case{5, "快来和 Ann 聊聊直播的那点事..."},
                          Case{0xFFFFFFFFu, " Ann 直播间这么多人，发生了啥？快来凑凑热闹"}})
        EXPECT_EQ(QNCommon::shareTextWithUserDraw("Ann", c.draw), c.text) << c.draw;
    // A name is not a format.
    EXPECT_EQ(QNCommon::shareTextWithUserDraw("%@%d", 2), "快来和 %@%d 聊聊直播的那点事...");
}

TEST(QNCommon, RandomDrawsReachEveryTemplate)
{
    std::set<std::string> seen;
    // With even draws, 300 tries make a missed template practically impossible, and the loop ends
    // as soon as all three have appeared.
    for (int i = 0; i < 300 && seen.size() < 3; ++i)
        seen.insert(QNCommon::shareTextWithUser("Ann"));
    EXPECT_EQ(seen.size(), 3u);
}

TEST(QNCommon, AddressKeysFormatTheMicIndexAsA32BitNumber)
{
    EXPECT_EQ(QNCommon::OnLiveZovuGetVideoPushURLWithIndex(3), "OnLiveZovuGetVideoPushURL_3");
    EXPECT_EQ(QNCommon::OnLiveZovuGetVideoPullURLWithIndex(13), "OnLiveZovuGetVideoPullURL_13");
    EXPECT_EQ(QNCommon::OnLiveZovuGetVideoPullURLWithIndex(-1), "OnLiveZovuGetVideoPullURL_-1");
    EXPECT_EQ(QNCommon::OnLiveZovuGetVideoPushURLWithIndex((int64_t{1} << 32) + 7), "OnLiveZovuGetVideoPushURL_7");
}

TEST(QNCommon, ClearLiveUrlEmptiesTheKeysOfMicsZeroToThirteenOnly)
{
    auto& defaults = platform::UserDefaults::standard();
    // Index 14 is filled as well, so that clearing one mic too many would show.
    for (int64_t i = 0; i <= 14; ++i) {
        defaults.set(QNCommon::OnLiveZovuGetVideoPushURLWithIndex(i), "rtmp://push/" + std::to_string(i));
        defaults.set(QNCommon::OnLiveZovuGetVideoPullURLWithIndex(i), "rtmp://pull/" + std::to_string(i));
    }
    QNCommon::clearLiveURL();
    for (int64_t i = 0; i <= 13; ++i) {
        for (const std::string& key :
             {QNCommon::OnLiveZovuGetVideoPushURLWithIndex(i), QNCommon::OnLiveZovuGetVideoPullURLWithIndex(i)}) {
            // The type check tells an emptied key from a removed one: the key must still hold a
            // string.
            EXPECT_TRUE(defaults.objectForKey(key).is_string()) << key;
            EXPECT_EQ(defaults.stringForKey(key), "") << key;
        }
    }
    EXPECT_EQ(defaults.stringForKey("OnLiveZovuGetVideoPushURL_14"), "rtmp://push/14");
    EXPECT_EQ(defaults.stringForKey("OnLiveZovuGetVideoPullURL_14"), "rtmp://pull/14");
}

TEST(NSBundleXX, TheTwoEditionsHaveDistinctIdentifiers)
{
    EXPECT_FALSE(NSBundleXX::bundleIdentifier111().empty());
    EXPECT_FALSE(NSBundleXX::bundleIdentifier10011().empty());
    EXPECT_NE(NSBundleXX::bundleIdentifier111(), NSBundleXX::bundleIdentifier10011());
}

} // namespace
