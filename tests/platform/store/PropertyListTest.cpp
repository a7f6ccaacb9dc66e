#include "platform/Files.h"
#include "platform/PropertyList.h"

#include "StoreTestSupport.h"
#include "support/LogCapture.h"
#include "support/NestedPlist.h"

using namespace platform;
using nlohmann::json;

namespace {

json sample()
{
    return json{
        {"name", "Velmora 直播 😀 <&>"},
        {"big", int64_t(9007199254740993)}, // 2^53 + 1: lost by a double
        {"neg", -42},
        {"min", std::numeric_limits<int64_t>::min()},
        {"ok", true},
        {"off", false},
        {"ratio", 0.1},
        {"list", json::array({"a", 1, json::array(), json::object()})},
        {"nested", {{"deeper", {{"x", 1}}}}},
        {"empty", ""},
        {"when", PropertyList::makeDate(std::chrono::system_clock::from_time_t(1709210096))},
        {"blob", PropertyList::makeData(std::vector<uint8_t>{0, 1, 2, 0xFE, 0xFF})},
    };
}

} // namespace

TEST(PropertyList, RoundTripsInBothFormats)
{
    for (auto fmt : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
        auto bytes = PropertyList::serialize(sample(), fmt);
        ASSERT_TRUE(bytes.has_value());
        auto back = PropertyList::parse(std::span<const uint8_t>(*bytes));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, sample()) << back->dump();
        EXPECT_EQ((*back)["big"].get<int64_t>(), 9007199254740993);
    }
}

TEST(PropertyList, DatesAndDataKeepTheirValues)
{
    auto when = std::chrono::system_clock::from_time_t(1709210096) + std::chrono::milliseconds(250);
    auto date = PropertyList::makeDate(when);
    EXPECT_TRUE(PropertyList::isDate(date));
    auto bytes = PropertyList::serialize(json{{"d", date}}, PropertyList::Format::Binary);
    ASSERT_TRUE(bytes);
    auto back = PropertyList::parse(std::span<const uint8_t>(*bytes));
    ASSERT_TRUE(back);
    EXPECT_EQ(PropertyList::dateValue((*back)["d"]), when);

    std::vector<uint8_t> raw;
    for (int i = 0; i < 256; ++i)
        raw.push_back(static_cast<uint8_t>(i));
    for (size_t n : {0u, 1u, 2u, 3u, 256u}) {
        std::vector<uint8_t> part(raw.begin(), raw.begin() + static_cast<long>(n));
        EXPECT_EQ(PropertyList::dataValue(PropertyList::makeData(part)), part) << n;
    }
}

TEST(PropertyList, ValuesWithoutAPlistFormAreRefused)
{
    EXPECT_FALSE(PropertyList::serialize(json(nullptr)));
    EXPECT_FALSE(PropertyList::serialize(json{{"a", json::array({1, nullptr})}}));
    storetest::TempDir dir;
    EXPECT_FALSE(PropertyList::writeFile(dir / "x.plist", json{{"a", nullptr}}));
    EXPECT_FALSE(files::exists(dir / "x.plist"));
}

TEST(PropertyList, MalformedInputReadsAsNothing)
{
    auto good = *PropertyList::serialize(sample(), PropertyList::Format::Binary);
    auto goodXml = *PropertyList::serialize(sample(), PropertyList::Format::Xml);
    std::vector<std::vector<uint8_t>> cases = {
        {},
        {'b', 'p', 'l', 'i', 's', 't', '0', '0'},
        std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2)),
        std::vector<uint8_t>(good.begin(), good.end() - 10),
        std::vector<uint8_t>(goodXml.begin(), goodXml.begin() + static_cast<long>(goodXml.size() / 2)),
    };
    std::string garbage = "this is not a property list";
    cases.emplace_back(garbage.begin(), garbage.end());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_FALSE(PropertyList::parse(std::span<const uint8_t>(cases[i]))) << "case " << i;

    // No damaged byte anywhere may crash the reader.
    for (size_t i = 0; i < good.size(); ++i) {
        for (uint8_t flip : {0x01, 0x80, 0xFF}) {
            auto bad = good;
            bad[i] ^= flip;
            (void)PropertyList::parse(std::span<const uint8_t>(bad));
        }
        auto zeroed = good;
        zeroed[i] = 0;
        (void)PropertyList::parse(std::span<const uint8_t>(zeroed));
    }
    EXPECT_FALSE(PropertyList::readFile("/nonexistent/velmora.plist"));
}

TEST(PropertyList, Utf16TextHoldingU0000IsRefusedNotFatal)
{
    // A key and a value in UTF-16 form (they hold non-ASCII text), with one
    // code unit then zeroed in the file.
    for (const char* marker : {"X", "Y"}) {
        auto bytes = *PropertyList::serialize(json{{"中X", "中Y"}}, PropertyList::Format::Binary);
        bool patched = false;
        for (size_t i = 0; i + 1 < bytes.size(); ++i)
            if (bytes[i] == 0 && bytes[i + 1] == static_cast<uint8_t>(marker[0])) {
                bytes[i + 1] = 0;
                patched = true;
            }
        ASSERT_TRUE(patched);
        EXPECT_FALSE(PropertyList::parse(std::span<const uint8_t>(bytes))) << marker;
    }
}

// Debian's plistutil is an outside reader and writer: what we write, it reads,
// and what it writes, we read.
TEST(PropertyList, BinaryFileIsReadByPlistutil)
{
    storetest::TempDir dir;
    json value{{"name", "Velmora 直播"}, {"count", int64_t(9007199254740993)}, {"neg", -42},
               {"ok", true}, {"ratio", 0.5}, {"list", json::array({"a", 1})}};
    ASSERT_TRUE(PropertyList::writeFile(dir / "in.bplist", value, PropertyList::Format::Binary));
    ASSERT_EQ(storetest::runProgram({"plistutil", "-i", (dir / "in.bplist").string(), "-f", "xml",
                                     "-o", (dir / "out.xml").string()}),
              0);
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "\t<key>count</key>\n\t<integer>9007199254740993</integer>\n"
        "\t<key>list</key>\n\t<array>\n\t\t<string>a</string>\n\t\t<integer>1</integer>\n\t</array>\n"
        "\t<key>name</key>\n\t<string>Velmora 直播</string>\n"
        "\t<key>neg</key>\n\t<integer>-42</integer>\n"
        "\t<key>ok</key>\n\t<true/>\n"
        "\t<key>ratio</key>\n\t<real>0.5</real>\n"
        "</dict>\n"
        "</plist>\n";
    EXPECT_EQ(files::readText(dir / "out.xml"), expected);
}

TEST(PropertyList, BinaryFileWrittenByPlistutilIsRead)
{
    storetest::TempDir dir;
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<plist version=\"1.0\"><dict>"
        "<key>when</key><date>2024-02-29T12:34:56Z</date>"
        "<key>blob</key><data>SGVsbG8=</data>"
        "<key>text</key><string>歌词 &amp; lyric</string>"
        "<key>n</key><integer>-7</integer>"
        "<key>r</key><real>2.25</real>"
        "<key>list</key><array><false/><dict/></array>"
        "</dict></plist>\n";
    ASSERT_TRUE(files::writeAtomic(dir / "in.xml", xml));
    ASSERT_EQ(storetest::runProgram({"plistutil", "-i", (dir / "in.xml").string(), "-f", "bin",
                                     "-o", (dir / "out.bplist").string()}),
              0);
    auto bytes = files::read(dir / "out.bplist");
    ASSERT_TRUE(bytes);
    ASSERT_EQ(std::string(bytes->begin(), bytes->begin() + 6), "bplist");
    auto value = PropertyList::readFile(dir / "out.bplist");
    ASSERT_TRUE(value);
    EXPECT_EQ(PropertyList::dateValue((*value)["when"]), std::chrono::system_clock::from_time_t(1709210096));
    auto blob = PropertyList::dataValue((*value)["blob"]);
    ASSERT_TRUE(blob);
    EXPECT_EQ(std::string(blob->begin(), blob->end()), "Hello");
    EXPECT_EQ((*value)["text"], "歌词 & lyric");
    EXPECT_EQ((*value)["n"], -7);
    EXPECT_EQ((*value)["r"], 2.25);
    EXPECT_EQ((*value)["list"], json::array({false, json::object()}));

    // The XML form is read directly too.
    EXPECT_EQ(PropertyList::readFile(dir / "in.xml"), value);
}

// A file nested past what is accepted is refused before the library builds
// (or frees) its tree, so it cannot exhaust the stack, whatever its form.
TEST(PropertyList, NestingPastTheLimitIsRefusedWithoutRecursing)
{
    std::string deepXml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < 200000; ++i)
        deepXml += "<array>";
    for (int i = 0; i < 200000; ++i)
        deepXml += "</array>";
    deepXml += "</plist>";
    // The same object reached from two places is no deeper for it; one that
    // contains itself is refused.
    auto cycle = test_support::nestedBinaryPlist(3);
    cycle[8 + 5 + 1 + 3] = 0;  // the middle array's reference points back at the top
    struct Row {
        const char* why;
        std::vector<uint8_t> bytes;
        bool read;
    };
    const std::vector<Row> rows = {
        {"binary, 200,000 levels (900 KB on launch crashed the client)", test_support::nestedBinaryPlist(200000), false},
        {"binary, one level past the limit", test_support::nestedBinaryPlist(258), false},
        {"binary, at the limit", test_support::nestedBinaryPlist(257), true},
        {"XML, 200,000 levels", {deepXml.begin(), deepXml.end()}, false},
        {"binary, an array that holds itself", cycle, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(PropertyList::parse(std::span<const uint8_t>(row.bytes)).has_value(), row.read);
    }
    // Closings libplist never reads, where a count of tags saw them: the
    // library built 200,000 levels and freeing them overflowed the stack.
    for (const char* oneLevel : test_support::kHiddenClosings) {
        SCOPED_TRACE(oneLevel);
        EXPECT_FALSE(PropertyList::parse(std::span<const uint8_t>(test_support::nestedXmlPlist(200000, oneLevel))));
    }
}

// What libplist reads the same way as a plain list: the markup it skips,
// holding no tags, does not stop a file from being read, and a tag count
// that skips it too keeps the limit where it was.
TEST(PropertyList, MarkupTheLibrarySkipsIsSkippedByTheNestingCount)
{
    const auto levels = [](int n, const std::string& oneLevel) {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                          "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">";
        for (int i = 0; i < n; ++i)
            xml += oneLevel;
        xml += "<string>a<![CDATA[<b>]]><!-- </array> --></string>";
        for (int i = 0; i < n; ++i)
            xml += "</array>";
        return xml + "</plist>";
    };
    struct Row {
        const char* why;
        std::string xml;
        bool read;
    };
    const Row rows[] = {
        {"200 levels with comments", levels(200, "<array><!-- x --><?pi \"1\"?>"), true},
        {"258 levels with comments", levels(258, "<array><!-- x --><?pi \"1\"?>"), false},
        {"258 levels, each a comment holding a closing", levels(258, "<array><!-- </array> -->"), false},
        {"258 levels, each CDATA-like text that is markup to the library", levels(258, "<array><![CDATA[</array>]]>"),
         false},
        {"a document type holding a declaration", levels(1, "<array><!DOCTYPE x [<!ELEMENT x ANY>]>"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const auto value = PropertyList::parse(std::string_view(row.xml));
        ASSERT_EQ(value.has_value(), row.read);
        if (value) {
            const json* at = &*value;
            while (at->is_array())
                at = &(*at)[0];
            EXPECT_EQ(*at, "a<b>");
        }
    }
}

// Nesting as an outside writer makes it: plistutil's binary form of an XML
// file 200 arrays deep is read back whole, one 300 deep is refused.
TEST(PropertyList, NestingWrittenByPlistutilIsReadUpToTheLimit)
{
    storetest::TempDir dir;
    for (int levels : {200, 300}) {
        SCOPED_TRACE(levels);
        std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
        for (int i = 0; i < levels; ++i)
            xml += "<array>";
        xml += "<string>inner</string>";
        for (int i = 0; i < levels; ++i)
            xml += "</array>";
        xml += "</plist>\n";
        ASSERT_TRUE(files::writeAtomic(dir / "in.xml", xml));
        ASSERT_EQ(storetest::runProgram({"plistutil", "-i", (dir / "in.xml").string(), "-f", "bin", "-o",
                                         (dir / "out.bplist").string()}),
                  0);
        auto value = PropertyList::readFile(dir / "out.bplist");
        ASSERT_EQ(value.has_value(), levels == 200);
        if (value) {
            const json* at = &*value;
            for (int i = 0; i < levels; ++i) {
                ASSERT_TRUE(at->is_array() && at->size() == 1);
                at = &(*at)[0];
            }
            EXPECT_EQ(*at, "inner");
        }
    }
}

// The XML reader measures nesting by what is open, not by what was ever
// opened: a list as wide as a settings file gets (300 dictionaries, or 300
// arrays, side by side) is read, and reads as plistutil's binary form of it
// does; dictionaries as deep as the limit are read, one level more refused.
TEST(PropertyList, WideXmlListsAreReadAndDeepOnesRefused)
{
    const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    const auto wide = [&](const std::string& item) {
        std::string xml = head + "<array>";
        for (int i = 0; i < 300; ++i) {
            std::string one = item;
            one.replace(one.find('#'), 1, std::to_string(i));
            xml += one;
        }
        return xml + "</array></plist>\n";
    };
    const auto deepDicts = [&](int levels) {
        std::string xml = head;
        for (int i = 1; i < levels; ++i)
            xml += "<dict><key>k</key>";
        xml += "<dict></dict>";
        for (int i = 1; i < levels; ++i)
            xml += "</dict>";
        return xml + "</plist>\n";
    };
    struct Row {
        const char* why;
        std::string xml;
        bool read;
    };
    const Row rows[] = {
        {"300 dictionaries side by side", wide("<dict><key>n</key><integer>#</integer></dict>"), true},
        {"300 arrays side by side", wide("<array><integer>#</integer></array>"), true},
        {"300 dictionaries in dictionaries side by side",
         wide("<dict><key>d</key><dict><key>n</key><integer>#</integer></dict></dict>"), true},
        {"dictionaries 257 deep, at the limit", deepDicts(257), true},
        {"dictionaries 258 deep, one past it", deepDicts(258), false},
        {"dictionaries 300 deep", deepDicts(300), false},
    };
    storetest::TempDir dir;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const auto value = PropertyList::parse(std::span<const uint8_t>(
            reinterpret_cast<const uint8_t*>(row.xml.data()), row.xml.size()));
        ASSERT_EQ(value.has_value(), row.read);
        if (!value || !value->is_array())
            continue;
        EXPECT_EQ(value->size(), 300u);
        ASSERT_TRUE(files::writeAtomic(dir / "wide.xml", row.xml));
        ASSERT_EQ(storetest::runProgram({"plistutil", "-i", (dir / "wide.xml").string(), "-f", "bin", "-o",
                                         (dir / "wide.bplist").string()}),
                  0);
        EXPECT_EQ(PropertyList::readFile(dir / "wide.bplist"), value);
    }
}

// The writer counts what its binary form expands to exactly as the reader
// will: a list at the bound is written and read back whole, one byte more is
// refused when written, saying so, never written to be refused when read.
TEST(PropertyList, TheWriterRefusesExactlyWhatTheReaderWould)
{
    const uint64_t node = PropertyList::kNodeBytes;
    const size_t texts = 56;
    // The array's node, and each text's node and letters.
    const uint64_t letters = PropertyList::kMaxExpandedBytes - node - texts * node;
    for (const uint64_t extra : {uint64_t(0), uint64_t(1)}) {
        SCOPED_TRACE(extra);
        json list = json::array();
        for (size_t i = 0; i < texts; ++i) {
            const uint64_t length = letters / texts + (i == 0 ? letters % texts + extra : 0);
            list.push_back(std::string(length, char('a' + i % 26)));
        }
        test_support::LogCapture log;
        const auto bytes = PropertyList::serialize(list, PropertyList::Format::Binary);
        if (extra == 0) {
            ASSERT_TRUE(bytes);
            EXPECT_EQ(PropertyList::parse(std::span<const uint8_t>(*bytes)), list);
        } else {
            EXPECT_FALSE(bytes);
            EXPECT_TRUE(log.contains("more than it may be read back: not written"));
        }
    }
}

// A file past the nesting or the size bound leaves one line however often it
// is read (settings and archives are read at each launch), whether it comes
// as bytes or as a file, binary or XML; a file within them leaves none.
TEST(PropertyList, AFileRefusedAtABoundIsLoggedOnceWhateverItsForm)
{
    // Files of their own at each run of the case, and none another case
    // reads: the reader remembers the ones it refused for the whole process.
    static uint32_t run = 0;
    const uint32_t extra = run++;
    // A text inside that many arrays, as XML.
    const auto inArrays = [&](uint32_t levels) {
        std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
        for (uint32_t i = 0; i < levels; ++i)
            xml += "<array>";
        xml += "<string>refused " + std::to_string(extra) + "</string>";
        for (uint32_t i = 0; i < levels; ++i)
            xml += "</array>";
        xml += "</plist>";
        return std::vector<uint8_t>(xml.begin(), xml.end());
    };
    struct Case {
        const char* why;
        std::vector<uint8_t> bytes;
        std::string line;
    };
    const Case cases[] = {
        {"binary, 1,000 levels", test_support::nestedBinaryPlist(1000 + extra),
         "is nested past 257 levels"},
        {"XML, 300 levels", inArrays(300), "is nested past 257 levels"},
        // The library builds it; the reader refuses the value inside the
        // deepest container, and says so as it does of the binary form.
        {"XML, a value inside 257 levels", inArrays(257), "is nested past 257 levels"},
        {"binary, arrays that expand to gigabytes", test_support::sharedBinaryPlist(3, 17 + extra),
         "expands past 58720256 bytes"},
    };
    storetest::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        test_support::LogCapture log;
        for (int read = 0; read < 10; ++read)
            ASSERT_FALSE(PropertyList::parse(std::span<const uint8_t>(c.bytes)));
        EXPECT_EQ(log.count(c.line), 1u) << log.text();
        // The same file again, read from the disk at each launch.
        const auto path = dir / ("refused-" + std::to_string(extra) + ".plist");
        ASSERT_TRUE(files::writeAtomic(path, std::span<const uint8_t>(c.bytes)));
        for (int launch = 0; launch < 3; ++launch)
            ASSERT_FALSE(PropertyList::readFile(path));
        EXPECT_EQ(log.count(c.line), 1u) << log.text();
        // What the caller is told, not logged here.
        bool tooLarge = false;
        EXPECT_FALSE(PropertyList::readFile(path, &tooLarge));
        EXPECT_EQ(log.count("not read"), 1u) << log.text();
    }
    // Another file past the bound is told of too; one within it is not.
    test_support::LogCapture log;
    EXPECT_FALSE(PropertyList::parse(std::span<const uint8_t>(test_support::nestedBinaryPlist(2000 + extra))));
    EXPECT_TRUE(PropertyList::parse(std::span<const uint8_t>(test_support::nestedBinaryPlist(257))));
    EXPECT_EQ(log.count("is nested past 257 levels"), 1u) << log.text();
}

// A list past what may be read back is refused at each save, and the log
// tells it once for its file.
TEST(PropertyList, AFileRefusedAtEachSaveIsLoggedOnce)
{
    storetest::TempDir dir;
    json list = json::array();
    for (int i = 0; i < 1000000; ++i)
        list.push_back(i);
    test_support::LogCapture log;
    for (int save = 0; save < 3; ++save)
        EXPECT_FALSE(PropertyList::writeFile(dir / "history.plist", list, PropertyList::Format::Binary));
    EXPECT_FALSE(PropertyList::writeFile(dir / "other.plist", list, PropertyList::Format::Binary));
    EXPECT_FALSE(std::filesystem::exists(dir / "history.plist"));
    EXPECT_EQ(log.count("history.plist would expand past 58720256 bytes"), 1u) << log.text();
    EXPECT_EQ(log.count("other.plist would expand past 58720256 bytes"), 1u) << log.text();
}
