// A document from outside refused for one of the XML readers' bounds, or for
// declaring entities, leaves one line saying which, however often a service
// sends it and whichever reader reads it; a malformed one leaves none.
#include "platform/XmlDocument.h"
#include "platform/XmlParser.h"
#include "support/LogCapture.h"
#include "support/Repeated.h"

#include <gtest/gtest.h>

#include <string>

namespace xml_refusal_log_test {

using test_support::repeated;

TEST(XmlRefusalLog, ADocumentRefusedAtABoundIsLoggedOnceWithItsReason)
{
    // Documents of their own at each run of the case: the readers remember
    // the ones they refused for the whole process.
    static int run = 0;
    const std::string mark = " run=\"" + std::to_string(run++) + "\"";
    std::string attributes;
    for (int i = 0; i < 300; ++i)
        attributes += " a" + std::to_string(i) + "=\"v\"";
    std::string names;
    for (int i = 0; i < 6000; ++i)
        names += "<name" + std::to_string(i) + "/>";
    std::string bindings;
    for (int i = 0; i < 200; ++i)
        bindings += "<e xmlns:p" + std::to_string(i) + "=\"urn:x\" xmlns:q" + std::to_string(i) + "=\"urn:y\">";
    const struct {
        const char* name;
        std::string xml;
        const char* why;
    } cases[] = {
        {"an entity declared", "<!DOCTYPE r [<!ENTITY e \"x\">]><r" + mark + ">&e;</r>", platform::kXmlDeclares},
        {"an element of 300 attributes", "<r" + mark + "><a" + attributes + "/></r>",
         platform::kXmlTooManyAttributes},
        {"a text past 4 MiB", "<r" + mark + ">" + std::string((4u << 20) + 1, 'x') + "</r>", platform::kXmlTooLong},
        {"6,000 names", "<r" + mark + ">" + names + "</r>", platform::kXmlTooManyNames},
        {"400 namespace bindings in scope", "<r" + mark + ">" + bindings + repeated("</e>", 200) + "</r>",
         platform::kXmlTooManyNamespaces},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::LogCapture log;
        for (int poll = 0; poll < 10; ++poll) {
            ASSERT_FALSE(platform::readOutsideXml(c.xml));
            platform::XmlParser parser(c.xml);
            ASSERT_FALSE(parser.parse());
        }
        const std::string line =
            "an XML document of " + std::to_string(c.xml.size()) + " bytes is refused: " + c.why;
        EXPECT_EQ(log.count(line), 1u) << log.text().substr(0, 600);
        EXPECT_EQ(log.count("is refused"), 1u) << log.text().substr(0, 600);
    }
    // Nor does a malformed document or one within the bounds leave a line.
    test_support::LogCapture log;
    EXPECT_FALSE(platform::readOutsideXml("<r><a></r>"));
    EXPECT_TRUE(platform::readOutsideXml("<r" + mark + "><a k=\"v\"/><b>text</b></r>"));
    EXPECT_EQ(log.count("is refused"), 0u) << log.text();
}

} // namespace xml_refusal_log_test
