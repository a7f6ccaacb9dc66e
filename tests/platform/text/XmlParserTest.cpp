/*
 * Feeds XML text to XmlParser and checks what its delegate hears and what the parser reports
 * afterwards. A Recorder turns each start, text and end callback into one line, so a whole parse
 * can be compared with a list of strings, while errors go into a list of their own. Cases that
 * need only the events use parseEvents; those that abort, parse twice or read the parser's error
 * state build the parser and Recorder themselves. Either way the delegate is set before parse()
 * and the lists are read after it returns.
 */
#include "platform/XmlParser.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using platform::XmlParser;
using platform::XmlParserDelegate;

namespace {

// Writes every event down as one line, and can abort at a chosen event.
class Recorder : public XmlParserDelegate {
public:
    explicit Recorder(XmlParser* parser = nullptr)
        : m_parser(parser)
    {
    }

    void didStartElement(const std::string& name, const std::map<std::string, std::string>& attributes) override
    {
        // The map yields its keys in sorted order, so a line lists attributes alphabetically,
        // whatever their order in the document.
        std::string line = "start " + name;
        for (const auto& [key, value] : attributes)
            line += " " + key + "=" + value;
        record(line);
    }
    void foundCharacters(const std::string& wholeText) override { record("chars " + wholeText); }
    void didEndElement(const std::string& name, const std::string& text) override
    {
        record("end " + name + " [" + text + "]");
    }
    // Errors stay out of events, so the last event before a failure or an abort can still be read
    // from events.back().
    void parseErrorOccurred(const std::string& message) override
    {
        errors.push_back(message);
    }

    std::vector<std::string> events;
    std::vector<std::string> errors;
    std::string abortOn; // abort right after recording this event

private:
    void record(const std::string& line)
    {
        // Recorded before the abort, so the event that triggers it is the last one in the list.
        events.push_back(line);
        // The whole line must match: "start item id=1" does not fire on id=10. An empty abortOn
        // matches nothing, since each line starts with "start", "chars" or "end".
        if (m_parser && line == abortOn)
            m_parser->abortParsing();
    }
    XmlParser* m_parser;
};

// Parses xml once with a Recorder that cannot abort and returns its events. ok receives the result
// of parse(), and out a copy of the recorder for cases that also read its errors.
std::vector<std::string> parseEvents(const std::string& xml, bool* ok = nullptr, Recorder* out = nullptr)
{
    XmlParser parser(xml);
    Recorder recorder;
    parser.setDelegate(&recorder);
    bool result = parser.parse();
    if (ok)
        *ok = result;
    // Success must come without an error and failure with at least one; this is checked for every
    // document passed through here.
    EXPECT_TRUE(recorder.errors.empty() == result);
    if (out)
        *out = recorder;
    return recorder.events;
}

// Counts the events that begin with prefix. rfind from position 0 can match only at the very
// start, so a prefix occurring inside a text is not counted.
size_t countPrefix(const std::vector<std::string>& events, const std::string& prefix)
{
    size_t n = 0;
    for (const auto& e : events)
        n += e.rfind(prefix, 0) == 0;
    return n;
}

} // namespace

TEST(XmlParser, TextCutByEntitiesAndCdataArrivesWhole)
{
    bool ok = false;
    auto events = parseEvents("<mps><msg_type>2</msg_type>"
                              "<msg_text>a &amp; b &lt;c&gt; <![CDATA[x<y>&z]]> &#20013;文 end</msg_text></mps>",
                              &ok);
    EXPECT_TRUE(ok);
    // The entities, the CDATA section and the character reference 20013 (中) join the plain text in
    // a single chars event. mps has no text of its own, so it gets no chars event and ends with
    // [].
    const std::vector<std::string> expected = {
        "start mps",
        "start msg_type",
        "chars 2",
        "end msg_type [2]",
        "start msg_text",
        "chars a & b <c> x<y>&z 中文 end",
        "end msg_text [a & b <c> x<y>&z 中文 end]",
        "end mps []",
    };
    EXPECT_EQ(events, expected);
}

TEST(XmlParser, TextSpanningManyPushedChunksArrivesWhole)
{
    // Far longer than one pushed chunk, with three-byte characters so that
    // chunk edges fall inside characters too.
    std::string longText;
    // Each round adds six bytes of Chinese, the number and a separator, about 32,000 bytes in all.
    // Every 97th separator is an entity, so decoding is also tested deep inside the long text.
    for (int i = 0; i < 3000; ++i)
        longText += "主播" + std::to_string(i) + (i % 97 == 0 ? " &amp; " : " ");
    std::string expectedText;
    for (int i = 0; i < 3000; ++i)
        expectedText += "主播" + std::to_string(i) + (i % 97 == 0 ? " & " : " ");
    ASSERT_GT(longText.size(), 30000u);

    bool ok = false;
    auto events = parseEvents("<?xml version=\"1.0\"?>\n<list><item id=\"1\">" + longText + "</item><item id=\"2\">"
                                  + longText + "</item></list>",
                              &ok);
    EXPECT_TRUE(ok);
    // One text event for each item, however many pieces the parser received.
    ASSERT_EQ(countPrefix(events, "chars "), 2u);
    // Compared as booleans: a failure would otherwise print 60 KB of text.
    ASSERT_EQ(events.size(), 8u);
    // The eight events are the list's start and end, plus start, chars and end for both items;
    // index 2 is the first item's text and index 5 the second's.
    EXPECT_TRUE(events[2] == "chars " + expectedText);
    EXPECT_TRUE(events[3] == "end item [" + expectedText + "]");
    EXPECT_TRUE(events[5] == "chars " + expectedText);
}

TEST(XmlParser, TextBetweenChildrenBelongsToTheParent)
{
    auto events = parseEvents("<a>x<b>1</b>y<c/>z</a>");
    // The parent's text is collected across its children and delivered just before its end: x, y
    // and z arrive as "xyz" after b and c have closed. The empty c gives no chars event.
    const std::vector<std::string> expected = {
        "start a", "start b", "chars 1", "end b [1]", "start c", "end c []", "chars xyz", "end a [xyz]",
    };
    EXPECT_EQ(events, expected);
}

TEST(XmlParser, AttributesAreDecodedAndQualified)
{
    auto events = parseEvents("<r xmlns:p=\"urn:p\"><gift id=\"7\" name=\"a &amp; b\" t=\"&lt;&#38;&quot;'\" "
                              "p:x=\"1\" empty=\"\"/></r>");
    ASSERT_GE(events.size(), 2u);
    // Sorted by key, with the prefix kept in p:x and the empty attribute still present. The value
    // of t mixes named and numeric references and decodes to four characters.
    EXPECT_EQ(events[1], "start gift empty= id=7 name=a & b p:x=1 t=<&\"'");
    EXPECT_EQ(events[2], "end gift []");
}

TEST(XmlParser, DeclaredChineseEncodingsReachTheDelegateAsUtf8)
{
    // "中文" is D6D0 CEC4 in both GB2312 and GB18030.
    for (const char* charset : {"GB2312", "GB18030", "GBK"}) {
        SCOPED_TRACE(charset);
        bool ok = false;
        auto events = parseEvents(std::string("<?xml version=\"1.0\" encoding=\"") + charset
                                      + "\"?><r><name n=\"\xD6\xD0\">\xD6\xD0\xCE\xC4 live</name></r>",
                                  &ok);
        EXPECT_TRUE(ok);
        ASSERT_GE(events.size(), 3u);
        // The expected strings are UTF-8, so both the attribute and the text must have been
        // converted from the two-byte input.
        EXPECT_EQ(events[1], "start name n=中");
        EXPECT_EQ(events[2], "chars 中文 live");
    }
}

TEST(XmlParser, AbortStopsEveryFurtherEvent)
{
    std::string xml = "<list>";
    for (int i = 0; i < 2000; ++i)
        xml += "<item id=\"" + std::to_string(i) + "\">text " + std::to_string(i) + "</item>";
    xml += "</list>";

    // The aborts fall on a start, on a text whose end event would come next, and on an end far
    // into the document, so each callback is tried as the stopping point.
    const struct {
        std::string abortOn;
        std::string lastEvent;
    } cases[] = {
        {"start item id=1", "start item id=1"},
        {"chars text 3", "chars text 3"},          // no didEndElement after it
        {"end item [text 1500]", "end item [text 1500]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.abortOn);
        XmlParser parser(xml);
        Recorder recorder(&parser);
        recorder.abortOn = c.abortOn;
        parser.setDelegate(&recorder);
        // An abort makes parse() return false like an error does, but aborted() is set and no
        // message is reported or kept.
        EXPECT_FALSE(parser.parse());
        EXPECT_TRUE(parser.aborted());
        EXPECT_TRUE(recorder.errors.empty());
        EXPECT_EQ(parser.errorMessage(), "");
        ASSERT_FALSE(recorder.events.empty());
        EXPECT_EQ(recorder.events.back(), c.lastEvent);
    }
}

TEST(XmlParser, MalformedDocumentsReportOneErrorAndNoCrash)
{
    const std::string bad[] = {
        "",
        "not xml at all",
        "<a>",
        "<a></b>",
        "<a><b></a></b>",
        "<a x='1' x='2'/>",
        "<a>&undefined;</a>",
        "<a>bad \xFF utf8</a>",
        "<r/><r/>",
        "<a>text</a>trailing",
        "<a b=\"unterminated></a>",
        std::string("<a>\0</a>", 8),
    };
    for (const auto& xml : bad) {
        SCOPED_TRACE(xml);
        XmlParser parser(xml);
        Recorder recorder;
        parser.setDelegate(&recorder);
        EXPECT_FALSE(parser.parse());
        EXPECT_FALSE(parser.aborted());
        // Exactly one report per document, with the same text that errorMessage() keeps.
        ASSERT_EQ(recorder.errors.size(), 1u);
        EXPECT_FALSE(recorder.errors[0].empty());
        EXPECT_EQ(parser.errorMessage(), recorder.errors[0]);

        XmlParser silent(xml); // no delegate at all
        EXPECT_FALSE(silent.parse());
    }
}

TEST(XmlParser, EventsStopAtTheError)
{
    Recorder recorder;
    bool ok = true;
    // The mismatch is at </c>: a has already ended, b never gets its end event, and d, which
    // follows the error, is never started.
    auto events = parseEvents("<r><a>1</a><b>2</c><d>3</d></r>", &ok, &recorder);
    EXPECT_FALSE(ok);
    EXPECT_EQ(countPrefix(events, "end a"), 1u);
    EXPECT_EQ(countPrefix(events, "end b"), 0u);
    EXPECT_EQ(countPrefix(events, "start d"), 0u);
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_NE(recorder.errors[0].find("line 1"), std::string::npos);
}

TEST(XmlParser, ExternalEntitiesAreNeverRead)
{
    bool ok = true;
    auto events = parseEvents("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                              "<r>before &x; after</r>",
                              &ok);
    // The entity names a system file that has "root:" in it, so that text in an event would mean
    // the file was read. The case accepts either result of the parse.
    for (const auto& e : events)
        EXPECT_EQ(e.find("root:"), std::string::npos) << e;
}

TEST(XmlParser, ParsesAgainWithTheSameResult)
{
    XmlParser parser("<r><a k=\"v\">t</a></r>");
    Recorder first;
    parser.setDelegate(&first);
    EXPECT_TRUE(parser.parse());
    Recorder second;
    parser.setDelegate(&second);
    EXPECT_TRUE(parser.parse());
    // The second delegate hears the full document again: start r, start a, chars, end a, end r.
    EXPECT_EQ(first.events, second.events);
    EXPECT_EQ(first.events.size(), 5u);
}
