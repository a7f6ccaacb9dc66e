/*
 * Checks that parseJson gives a value for well-formed text and an empty optional, not an
 * exception, for the malformed texts listed, and that printJson writes text which parseJson reads
 * back as an equal value. Strings that are not UTF-8 are treated differently in each direction:
 * refused when read, repaired when printed. The tests share no state and can run in any order.
 */
#include "platform/Json.h"

#include <gtest/gtest.h>

using platform::Json;
using platform::parseJson;
using platform::printJson;

TEST(Json, ParseKeepsNullValues)
{
    auto value = parseJson(R"({"code":1,"msg":null,"data":{"list":[null,{"id":7}],"name":"主播"}})");
    ASSERT_TRUE(value.has_value());
    ASSERT_TRUE(value->contains("msg"));
    EXPECT_TRUE((*value)["msg"].is_null());
    EXPECT_EQ((*value)["data"]["list"].size(), 2u);
    EXPECT_TRUE((*value)["data"]["list"][0].is_null());
    EXPECT_EQ((*value)["data"]["list"][1]["id"].get<int>(), 7);
    EXPECT_EQ((*value)["data"]["name"].get<std::string>(), "主播");
}

TEST(Json, SixtyFourBitIdsStayExact)
{
    // 9007199254740993 is 2^53 + 1, the first positive integer a double cannot hold: read through
    // one it would come back as 9007199254740992.
    auto value = parseJson(R"({"user_id":9007199254740993,"neg":-9223372036854775808})");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ((*value)["user_id"].get<int64_t>(), 9007199254740993LL);
    EXPECT_EQ((*value)["neg"].get<int64_t>(), INT64_MIN);
}

TEST(Json, BadInputAnswersNothingWithoutThrowing)
{
    // Texts holding a NUL are given a length, since building a string from a bare literal would
    // stop at the NUL and test a shorter text.
    const std::string bad[] = {
        "", "   ", "{", "{\"a\":}", "[1,]", "nul", "{} trailing", "{'a':1}", "\"\xFF\"",
        "{\"a\":1,}", "<html>502</html>", std::string("{\"a\":\0}", 7),
        // A NUL byte ends nothing: the value before it is not the text's value.
        std::string("{\"a\":1}\0{\"a\":2}", 15), std::string("{\"a\":1}\0", 8), std::string("\0{}", 3),
        std::string(100000, '[') + std::string(100000, ']'),
    };
    for (const auto& text : bad) {
        SCOPED_TRACE(text.substr(0, 40));
        std::optional<Json> value;
        EXPECT_NO_THROW(value = parseJson(text));
        EXPECT_FALSE(value.has_value());
    }
}

TEST(Json, ModerateNestingIsAccepted)
{
    auto value = parseJson(std::string(200, '[') + std::string(200, ']'));
    EXPECT_TRUE(value.has_value());
}

TEST(Json, PrintsCompactUtf8AndRoundTrips)
{
    Json value = {{"a", "中文"}, {"n", nullptr}, {"list", {1, 2.5, true}}};
    // Keys print in sorted order, so "list" comes before "n" although it was inserted after it.
    EXPECT_EQ(printJson(value), R"({"a":"中文","list":[1,2.5,true],"n":null})");
    auto back = parseJson(printJson(value, /*pretty=*/true));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, value);
}

TEST(Json, PrintingMalformedUtf8DoesNotThrow)
{
    Json value = {{"bad", std::string("a\xFF" "b")}};
    std::string text;
    EXPECT_NO_THROW(text = printJson(value));
    // The stray byte becomes U+FFFD (EF BF BD) and its neighbours survive. The literals are split
    // because b is a hex digit and would be read as part of the escape before it.
    EXPECT_EQ(text, "{\"bad\":\"a\xEF\xBF\xBD" "b\"}");
}
