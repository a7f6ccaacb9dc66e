/*
 * Checks helpers for dates, JSON values, request dictionaries and notifications, in groups that
 * don't depend on one another. The date tests change the TZ variable of the whole process, so they
 * do it through a scoped object that puts the old value back. The notification test uses the
 * default centre, which is shared too, and takes its observers off again before it ends.
 */
#include "foundation/NSDateWQExtension.h"
#include "foundation/NSDictionaryWQJson.h"
#include "foundation/NSMutableDictionaryHTTP.h"
#include "foundation/NSMutableDictionaryTools.h"
#include "foundation/NSObjectWQNotification.h"

#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

using nlohmann::json;

namespace {

// Runs the test body in a given time zone and restores the old one.
class TimeZone {
public:
    // tzset makes the C library take up the new TZ. The old value is copied first, because the
    // pointer from getenv may not survive setenv.
    explicit TimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Restores the old zone even when a test leaves its block early. A TZ that was unset is unset
    // again, since setting it to an empty text would mean something else.
    ~TimeZone()
    {
        if (m_old)
            ::setenv("TZ", m_old->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty when TZ wasn't set at all, which differs from being set to an empty value.
    std::optional<std::string> m_old;
};

WQExtension::Date utc(int year, int month, int day, int hour, int minute)
{
    using namespace std::chrono;
    // Built from calendar days in UTC without consulting TZ, so the same instant results whichever
    // zone is in force.
    return sys_days(std::chrono::year(year) / month / day) + hours(hour) + minutes(minute);
}

TEST(NSDateWQExtension, FieldsAreThoseOfTheLocalCalendar)
{
    {
        // 31 December 23:30 in New York is 04:30 on 1 January in UTC.
        TimeZone zone("America/New_York");
        auto date = utc(2024, 1, 1, 4, 30);
        EXPECT_EQ(WQExtension::year(date), 2023);
        EXPECT_EQ(WQExtension::month(date), 12);
        EXPECT_EQ(WQExtension::day(date), 31);
    }
    {
        // 16:30 UTC on 31 December is already 1 January in Shanghai.
        TimeZone zone("Asia/Shanghai");
        // Shanghai is eight hours ahead: 16:30 plus 8 hours is 00:30 on the next day, which here
        // changes day, month and year together.
        auto date = utc(2023, 12, 31, 16, 30);
        EXPECT_EQ(WQExtension::year(date), 2024);
        EXPECT_EQ(WQExtension::month(date), 1);
        EXPECT_EQ(WQExtension::day(date), 1);
    }
    {
        TimeZone zone("UTC");
        auto leap = utc(2024, 2, 29, 12, 0);
        EXPECT_EQ(WQExtension::month(leap), 2);
        EXPECT_EQ(WQExtension::day(leap), 29);
        // An instant before 1970 has a negative count and must still land in the right year.
        EXPECT_EQ(WQExtension::year(utc(1969, 7, 20, 20, 17)), 1969);
    }
}

TEST(NSDictionaryWQJson, VmvalueForKeyAlwaysAnswersText)
{
    json reply = {{"n", 12},         {"s", "12"},      {"null", nullptr}, {"neg", -5},
                  {"big", 4294967301LL}, {"real", 12.9}, {"flag", true},    {"list", json::array({1, 2})},
                  {"text", "余额"}};
    struct Case {
        std::string key;
        std::string expected;
    };
    // Numbers are cut to a 32-bit integer: 12.9 gives "12", and 4294967301, which is 2^32 + 5,
    // gives "5". A key that holds null or a list answers "0", while a missing key answers an empty
    // text, so the two cases can be told apart.
    for (const Case& c : {Case{"n", "12"}, Case{"s", "12"}, Case{"null", "0"}, Case{"neg", "-5"}, Case{"big", "5"},
                          Case{"real", "12"}, Case{"flag", "1"}, Case{"list", "0"}, Case{"text", "余额"},
                          Case{"missing", ""}, Case{"", ""}})
        EXPECT_EQ(WQJson::vmvalueForKey(reply, c.key), c.expected) << c.key;
    // A value that isn't a dictionary, whether null or a list, answers like a missing key.
    EXPECT_EQ(WQJson::vmvalueForKey(nullptr, "n"), "");
    EXPECT_EQ(WQJson::vmvalueForKey(json::array({1}), "n"), "");
}

TEST(NSMutableDictionaryCategories, NilIsSkippedByOneAndEmptiedByTheOther)
{
    json params = {{"a", "kept"}};
    // nullopt means no value was given, so this setter leaves the existing entry alone.
    NSMutableDictionaryTools::setValue(params, std::nullopt, "a");
    EXPECT_EQ(params["a"], "kept");
    NSMutableDictionaryTools::setValue(params, json(7), "b");
    EXPECT_EQ(params["b"], 7);
    // A JSON null is a value, unlike nullopt, and is stored under its key.
    NSMutableDictionaryTools::setValue(params, json(nullptr), "c");
    EXPECT_TRUE(params.contains("c"));

    // The other setter overwrites the entry with an empty text when no value is given, so "kept"
    // is lost.
    NSMutableDictionaryHTTP::setObject(params, std::nullopt, "a");
    EXPECT_EQ(params["a"], "");
    NSMutableDictionaryHTTP::setObject(params, json("x"), "d");
    EXPECT_EQ(params["d"], "x");

    json fresh;  // a null receiver becomes a dictionary
    NSMutableDictionaryHTTP::setObject(fresh, std::nullopt, "k");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(fresh, (json{{"k", ""}}));
    // A list can't take keys, so both setters leave it unchanged.
    json list = json::array();
    NSMutableDictionaryTools::setValue(list, json(1), "k");
    NSMutableDictionaryHTTP::setObject(list, json(1), "k");
    EXPECT_EQ(list, json::array());
}

TEST(NSObjectWQNotification, RemovalStopsOnlyTheOwnersObservers)
{
    auto& centre = platform::NotificationCenter::defaultCenter();
    // me and other serve as owners purely by their addresses; their values don't matter.
    int me = 0, other = 0;
    int mine = 0, theirs = 0;
    centre.addObserver("wq.a", &me, [&](const platform::Notification&) { ++mine; });
    centre.addObserver("wq.b", &me, [&](const platform::Notification&) { ++mine; });
    centre.addObserver("wq.a", &other, [&](const platform::Notification&) { ++theirs; });

    // Removing a name that this owner doesn't observe must leave its other observers in place, as
    // the next post shows.
    WQNotification::removeNotification(&me, "wq.never-observed");
    centre.post("wq.a");
    EXPECT_EQ(mine, 1);

    WQNotification::removeNotification(&me, "wq.a");
    centre.post("wq.a");
    centre.post("wq.b");
    EXPECT_EQ(mine, 2);  // only wq.b still reaches me
    // Two posts of wq.a have reached the other owner; removing the same name for me didn't touch
    // it.
    EXPECT_EQ(theirs, 2);

    WQNotification::removeAllNotifications(&me);
    centre.post("wq.b");
    EXPECT_EQ(mine, 2);
    // The observers hold references to locals of this test and the centre outlives it, so they
    // must be gone before it returns.
    WQNotification::removeAllNotifications(&other);
    centre.post("wq.a");
    EXPECT_EQ(theirs, 2);
}

} // namespace
