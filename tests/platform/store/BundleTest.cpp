/*
 * Checks how a bundle finds its resources and looks up translated text. The first test reads the
 * program's own resources, while the lookup tests point a bundle at a temporary directory. Any
 * table is written there before the bundle is made, and the default passed by the caller answers
 * for a key without a text. The last test skips the directory and counts what the parser returns.
 */
#include "platform/AppHome.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/PropertyList.h"

#include "StoreTestSupport.h"

using namespace platform;

TEST(Bundle, MainBundleReadsTheInfoDictionaryOfTheResources)
{
    const auto& info = Bundle::main().infoDictionary();
    ASSERT_TRUE(info.is_object());
    EXPECT_EQ(info.value("CFBundleVersion", ""), "2.45.390");
    EXPECT_TRUE(info.contains("QID"));
    auto path = Bundle::main().pathForResource("Info", "plist");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, AppHome::resources() / "Info.plist");
    // The extension may be given with or without its dot.
    EXPECT_EQ(Bundle::main().pathForResource("Info", ".plist"), path);
    EXPECT_FALSE(Bundle::main().pathForResource("NoSuchResource", "plist"));
}

TEST(Bundle, LocalizedStringFallsBackToTheChineseDefault)
{
    storetest::TempDir dir;
    Bundle empty(dir.path());
    EXPECT_EQ(empty.localizedString("FLOWER_MESSAGE16", "所有人"), "所有人");
    EXPECT_TRUE(empty.infoDictionary().empty());
}

TEST(Bundle, LocalizedStringsTableInTextForm)
{
    storetest::TempDir dir;
    // One table covers a byte order mark, both comment styles, escapes and an unquoted key. The
    // last two \U escapes are a surrogate pair and must join into one character.
    ASSERT_TRUE(files::writeAtomic(dir / "Localizable.strings",
                                   "\xEF\xBB\xBF/* room texts */\n"
                                   "\"FLOWER_MESSAGE16\" = \"Everyone\";\n"
                                   "// a line comment\n"
                                   "\"QUOTED\" = \"say \\\"hi\\\"\\n\";\n"
                                   "\"ESCAPED\"=\"\\U4E2D\\u6587 \\UD83D\\UDE00\";\n"
                                   "PLAIN_KEY = \"plain\";\n"));
    Bundle bundle(dir.path());
    EXPECT_EQ(bundle.localizedString("FLOWER_MESSAGE16", "所有人"), "Everyone");
    EXPECT_EQ(bundle.localizedString("QUOTED", ""), "say \"hi\"\n");
    EXPECT_EQ(bundle.localizedString("ESCAPED", ""), "中文 😀");
    EXPECT_EQ(bundle.localizedString("PLAIN_KEY", ""), "plain");
    EXPECT_EQ(bundle.localizedString("FLOWER_MESSAGE15", "我"), "我");
}

TEST(Bundle, LocalizedStringsTableAsPropertyList)
{
    storetest::TempDir dir;
    // The file name is the same as for the text form, so the bundle has to tell the format from
    // the content.
    ASSERT_TRUE(PropertyList::writeFile(dir / "Localizable.strings", {{"BASE_MESSAGE_TITLE2", "Mystery"}, {"N", 3}},
                                        PropertyList::Format::Binary));
    Bundle bundle(dir.path());
    EXPECT_EQ(bundle.localizedString("BASE_MESSAGE_TITLE2", "神秘人"), "Mystery");
    EXPECT_EQ(bundle.localizedString("N", "默认"), "默认") << "a non-text entry is no translation";
}

TEST(Bundle, MalformedTableKeepsWhatWasReadBeforeTheFault)
{
    // An entry counts once its semicolon is read. In the first case A is complete and B is not,
    // which gives 1.
    const struct {
        const char* text;
        size_t entries;
    } cases[] = {
        {"\"A\" = \"1\";\n\"B\" = \"2\"", 1},   // missing ';'
        {"\"A\" = \"1\";\n\"B\" = \"unterminated;", 1},
        {"\"A\" = \"1\"; = \"x\";", 1},
        {"/* never closed", 0},
        {"", 0},
        {"\"A\" = \"\\u\";", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Bundle::parseStrings(c.text).size(), c.entries) << c.text;
}
