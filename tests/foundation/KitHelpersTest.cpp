// Date texts, the general kit's text helpers and validators, and the app and
// device facts.
#include "foundation/IdentifierAddition.h"
#include "foundation/VMDateCategory.h"
#include "foundation/WQDigest.h"
#include "foundation/WQRegex.h"
#include "foundation/WQString.h"
#include "foundation/WQSystem.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

// Takes the parts as local time, because the formatters under test print local time; building the
// date in UTC would make the expected texts depend on the machine's zone.
VMDateCategory::Date localDate(int year, int month, int day, int hour, int minute, int second)
{
    std::tm parts{};
    // std::tm counts years from 1900 and months from 0, so 2016 and March become 116 and 2.
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // A negative value lets mktime work out whether summer time applies on that date. The zero
    // left by the initialiser would claim that it does not and could shift the hour.
    parts.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

} // namespace

TEST(DateTexts, FixedFormatsInLocalTime)
{
    // Month, day, hour, minute and second are all below ten, so each format has to show its
    // leading zeros.
    const auto date = localDate(2016, 3, 7, 9, 5, 7);
    EXPECT_EQ(VMDateCategory::dateDayString(date), "2016-03-07");
    EXPECT_EQ(VMDateCategory::datYearString(date), "2016");
    EXPECT_EQ(VMDateCategory::dateString(date), "2016-03-07 09:05:07");
    EXPECT_EQ(VMDateCategory::timeString(date), "09:05:07");
    EXPECT_FALSE(VMDateCategory::isCurrentDay(date));
    EXPECT_TRUE(VMDateCategory::isCurrentDay(std::chrono::system_clock::now()));
}

TEST(KitText, UrlEscapingAndPhoneMasking)
{
    EXPECT_EQ(WQString::URLEncodedString("a b&c"), "a%20b%26c");
    EXPECT_EQ(WQString::URLEncodedString("Az09-._~"), "Az09-._~");
    // The reserved characters of URLs, and "%" itself, are all escaped, so the result can stand as
    // a single query value. Text that is already escaped would therefore be escaped again.
    EXPECT_EQ(WQString::URLEncodedString("!*'();:@&=+$,/?%#[]"), "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D");
    // Escaping works on the UTF-8 bytes, so one character of three bytes becomes three escapes.
    EXPECT_EQ(WQString::URLEncodedString("中"), "%E4%B8%AD");

    // The first three and last four digits stay and the four between are starred. The seven digits
    // on the next line have nothing between those two parts and come back unchanged.
    EXPECT_EQ(WQString::mobilePhoneScrect("13812345678"), "138****5678");
    EXPECT_EQ(WQString::mobilePhoneScrect("1381234"), "1381234");
    EXPECT_EQ(WQDigest::md5Digest(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(WQDigest::md5Digest("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(KitText, PhoneAndIdentityCardNumbers)
{
    struct Case {
        const char* text;
        bool mobile;
        bool idCard;
    };
    // A mobile number is eleven digits starting with 1. A card number is 15 digits, or 17 digits
    // followed by a digit or an X in either case; "1234567890123456X" fails because only 16 digits
    // precede the X. Both validators run on every text, so each row also shows that one does not
    // accept the other's format.
    const Case cases[] = {
        {"13812345678", true, false},
        {"1381234567", false, false},
        {"138123456789", false, false},
        {"23812345678", false, false},
        {"1381234567a", false, false},
        {"123456789012345", false, true},
        {"123456789012345678", false, true},
        {"12345678901234567X", false, true},
        {"12345678901234567x", false, true},
        {"1234567890123456X", false, false},
        {"12345678901234567Y", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(WQRegex::isMobilphone(c.text), c.mobile);
        EXPECT_EQ(WQRegex::isIdCard(c.text), c.idCard);
    }
}

TEST(AppAndDevice, VersionAndIdentifier)
{
    EXPECT_EQ(WQSystem::appVersion(), "2.45");
    const std::string id = IdentifierAddition::macaddress();
    EXPECT_EQ(id.size(), 36u);
    // Both functions must give the same identifier, and a repeated call must not produce a new
    // one.
    EXPECT_EQ(IdentifierAddition::uniqueGlobalDeviceIdentifier(), id);
    EXPECT_EQ(IdentifierAddition::macaddress(), id);
    // Zero is allowed because a version text without a leading number is read as 0, as the "beta"
    // case below shows.
    EXPECT_GE(IdentifierAddition::getSystemVersion(), 0.0f);

    // Only the major and minor numbers count: "9.3.5" gives 9.3, and whatever follows the second
    // number is dropped, as in "6.1.0-13-amd64".
    EXPECT_FLOAT_EQ(IdentifierAddition::systemVersionFromText("9.3.5"), 9.3f);
    EXPECT_FLOAT_EQ(IdentifierAddition::systemVersionFromText("8.1.2"), 8.1f);
    EXPECT_FLOAT_EQ(IdentifierAddition::systemVersionFromText("10"), 10.0f);
    EXPECT_FLOAT_EQ(IdentifierAddition::systemVersionFromText("6.1.0-13-amd64"), 6.1f);
    EXPECT_FLOAT_EQ(IdentifierAddition::systemVersionFromText("beta"), 0.0f);
}
