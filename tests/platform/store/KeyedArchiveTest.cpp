/*
 * Saves object graphs, lists, dictionaries and JSON values as property-list archives, reads them
 * back, and then gives the readers damaged, foreign and hand-made files. An object writes its
 * fields by key in encodeWithCoder; on reading, the class name stored with it picks a registered
 * type, whose initWithCoder takes the fields back under the same keys. A class must therefore be
 * registered before its objects are read, though not before they are written. Each form of root
 * has its own reader, and the readers answer with nothing rather than with an error when a file
 * does not fit.
 */
#include "platform/Files.h"
#include "platform/KeyedArchive.h"
#include "platform/PropertyList.h"

#include "StoreTestSupport.h"
#include "support/LogCapture.h"

using namespace platform;
using nlohmann::json;

namespace {

// Has a field for each scalar kind used here, and a JSON value. Keys are part of the file format
// and need not match the member names: price is stored under "PER". A key changed on one side only
// would read as zero or empty.
struct TestUser : Codable {
    int64_t id = 0;
    int32_t phoneNum = -1; // a default the decoder must overwrite only when archived
    std::string name;
    bool vip = false;
    float price = 0;
    double score = 0;
    json extra;

    std::string className() const override { return "TestUser"; }
    void encodeWithCoder(KeyedArchiver& c) const override
    {
        c.encodeInt64("ID", id);
        c.encodeInt32("phoneNum", phoneNum);
        c.encodeString("name", name);
        c.encodeBool("vip", vip);
        c.encodeFloat("PER", price);
        c.encodeDouble("score", score);
        c.encodeJson("extra", extra);
    }
    void initWithCoder(KeyedUnarchiver& c) override
    {
        id = c.decodeInt64("ID");
        phoneNum = c.decodeInt32("phoneNum");
        name = c.decodeString("name");
        vip = c.decodeBool("vip");
        price = c.decodeFloat("PER");
        score = c.decodeDouble("score");
        extra = c.decodeJson("extra");
    }
};

// Holds an object, a list of objects and a link to its own type. The parent link is what lets the
// cases below build nested, cyclic and very deep graphs.
struct TestRoom : Codable {
    std::string title;
    std::shared_ptr<TestUser> owner;
    std::vector<std::shared_ptr<TestUser>> mics;
    std::shared_ptr<TestRoom> parent;

    std::string className() const override { return "TestRoom"; }
    void encodeWithCoder(KeyedArchiver& c) const override
    {
        c.encodeString("title", title);
        c.encodeObject("owner", owner);
        c.encodeObjectArray("mics", mics);
        c.encodeObject("parent", parent);
    }
    void initWithCoder(KeyedUnarchiver& c) override
    {
        title = c.decodeString("title");
        owner = c.decodeObject<TestUser>("owner");
        mics = c.decodeObjectArray<TestUser>("mics");
        parent = c.decodeObject<TestRoom>("parent");
    }
};

// Writes only two keys under the user's class name, as an older build would.
struct OlderUser : Codable {
    // With this name in the archive, reading builds a TestUser, so the empty initWithCoder below
    // has no part in it.
    std::string className() const override { return "TestUser"; }
    void encodeWithCoder(KeyedArchiver& c) const override
    {
        c.encodeInt64("ID", 7);
        c.encodeString("name", "old");
    }
    void initWithCoder(KeyedUnarchiver&) override {}
};

// Stores a 64-bit value under a key that the user class reads as 32-bit.
struct WideUser : Codable {
    int64_t phone = 0;
    std::string className() const override { return "TestUser"; }
    void encodeWithCoder(KeyedArchiver& c) const override { c.encodeInt64("phoneNum", phone); }
    void initWithCoder(KeyedUnarchiver&) override {}
};

// Can be archived, since writing does not look the class up, but it cannot be built again on
// reading.
struct Unregistered : Codable {
    std::string className() const override { return "NobodyRegisteredMe"; }
    void encodeWithCoder(KeyedArchiver& c) const override { c.encodeInt32("x", 1); }
    void initWithCoder(KeyedUnarchiver&) override {}
};

class KeyedArchive : public ::testing::Test {
protected:
    // Runs once, before the suite's first case. OlderUser and WideUser need no entry of their own,
    // as they are archived under TestUser's name.
    static void SetUpTestSuite()
    {
        registerClass<TestUser>("TestUser");
        registerClass<TestRoom>("TestRoom");
    }

    // Sets the other fields to values that are neither the class defaults nor zero, so a field
    // lost on the way shows: phoneNum is 3, not -1 or 0. The JSON has a null both as a member and
    // inside a list, a kind of value that property lists do not ordinarily hold.
    static std::shared_ptr<TestUser> user(int64_t id, std::string name)
    {
        auto u = std::make_shared<TestUser>();
        u->id = id;
        u->phoneNum = 3;
        u->name = std::move(name);
        u->vip = true;
        // 0.3 has no exact binary form, and the float nearest to it differs from the double
        // nearest to it. The value must come back as the same float for the exact comparison to
        // hold.
        u->price = 0.3f;
        u->score = 12.5;
        u->extra = json{{"money", 4000}, {"point", 2}, {"note", nullptr}, {"list", json::array({nullptr, "x"})}};
        return u;
    }

    // The framework makes a new fixture for each case, so each starts with a folder of its own and
    // file names can be reused between cases.
    storetest::TempDir dir;
};

} // namespace

TEST_F(KeyedArchive, NestedObjectGraphRoundTrips)
{
    TestRoom room;
    room.title = "歌舞厅 🎤 Karaoke";
    // The first whole number that a double cannot hold: passed through one, it would come back as
    // 9007199254740992.
    room.owner = user(9007199254740993, "主播");          // 2^53 + 1
    // The ids cover the largest 64-bit value, a negative one and zero, and the last user also has
    // an empty name.
    room.mics = {user(std::numeric_limits<int64_t>::max(), "麦一"), user(-5, "mic two"), user(0, "")};
    room.parent = std::make_shared<TestRoom>();
    room.parent->title = "hall";
    room.parent->mics = {user(1, "nested")};

    ASSERT_TRUE(KeyedArchiver::archiveRootObject(room, dir / "room"));
    // The reader returns the base type, so this cast is also the check that the stored class name
    // led to the right class.
    auto back = std::dynamic_pointer_cast<TestRoom>(KeyedUnarchiver::unarchiveObjectWithFile(dir / "room"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title, room.title);
    ASSERT_TRUE(back->owner);
    EXPECT_EQ(back->owner->id, 9007199254740993);
    EXPECT_EQ(back->owner->name, "主播");
    EXPECT_EQ(back->owner->phoneNum, 3);
    EXPECT_TRUE(back->owner->vip);
    EXPECT_EQ(back->owner->price, 0.3f) << "a float reads back as the single-precision value";
    EXPECT_EQ(back->owner->score, 12.5);
    EXPECT_EQ(back->owner->extra, room.owner->extra) << "JSON nulls survive";
    ASSERT_EQ(back->mics.size(), 3u);
    EXPECT_EQ(back->mics[0]->id, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(back->mics[0]->name, "麦一");
    EXPECT_EQ(back->mics[1]->id, -5);
    EXPECT_EQ(back->mics[2]->name, "");
    ASSERT_TRUE(back->parent);
    EXPECT_EQ(back->parent->title, "hall");
    ASSERT_EQ(back->parent->mics.size(), 1u);
    EXPECT_EQ(back->parent->mics[0]->name, "nested");
    EXPECT_FALSE(back->parent->owner) << "an object never encoded reads as nullptr";
}

TEST_F(KeyedArchive, RootArrayAndRootJsonRoundTrip)
{
    std::vector<std::shared_ptr<TestUser>> list = {user(1, "a"), user(2, "b")};
    ASSERT_TRUE(KeyedArchiver::archiveRootObject(list, dir / "list"));
    auto back = KeyedUnarchiver::unarchiveArrayWithFile(dir / "list");
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    // List elements come back as the base type too, each built from its own stored class name.
    EXPECT_EQ(std::dynamic_pointer_cast<TestUser>((*back)[1])->name, "b");

    ASSERT_TRUE(KeyedArchiver::archiveRootObject(std::vector<std::shared_ptr<TestUser>>{}, dir / "empty"));
    auto empty = KeyedUnarchiver::unarchiveArrayWithFile(dir / "empty");
    ASSERT_TRUE(empty) << "an empty list is a list, not nothing";
    EXPECT_TRUE(empty->empty());

    json records = json::array({{{"money", 4000}, {"point", 2}}, {{"money", -4000}, {"point", -2}, {"memo", nullptr}}});
    ASSERT_TRUE(KeyedArchiver::archiveRootObject(records, dir / "records"));
    EXPECT_EQ(KeyedUnarchiver::unarchiveJsonWithFile(dir / "records"), records);

    // Each reader answers nothing for a root of another form.
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithFile(dir / "list"));
    EXPECT_FALSE(KeyedUnarchiver::unarchiveArrayWithFile(dir / "records"));
    EXPECT_FALSE(KeyedUnarchiver::unarchiveJsonWithFile(dir / "list"));
}

TEST_F(KeyedArchive, MissingKeysReadAsZeroOrEmpty)
{
    ASSERT_TRUE(KeyedArchiver::archiveRootObject(OlderUser(), dir / "older"));
    auto back = std::dynamic_pointer_cast<TestUser>(KeyedUnarchiver::unarchiveObjectWithFile(dir / "older"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, 7);
    EXPECT_EQ(back->name, "old");
    // Zero, not the -1 that the class starts with: decoding a missing key gives zero, and
    // initWithCoder assigns it without asking whether the key was there. A class that needs
    // another default for old files has to tell the two apart itself.
    EXPECT_EQ(back->phoneNum, 0);
    EXPECT_FALSE(back->vip);
    EXPECT_EQ(back->price, 0.f);
    EXPECT_TRUE(back->extra.is_null());
}

TEST_F(KeyedArchive, Int32ReadOfAWiderValueKeepsTheLow32Bits)
{
    const struct {
        int64_t stored;
        int32_t read;
    } cases[] = {
        {(int64_t(1) << 32) + 5, 5},
        {int64_t(1) << 31, std::numeric_limits<int32_t>::min()},
        {-1, -1},
    };
    for (const auto& c : cases) {
        WideUser w;
        w.phone = c.stored;
        auto data = KeyedArchiver::archivedData(w);
        ASSERT_TRUE(data);
        auto back = std::dynamic_pointer_cast<TestUser>(KeyedUnarchiver::unarchiveObjectWithData(*data));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->phoneNum, c.read) << c.stored;
    }
}

TEST_F(KeyedArchive, UnknownClassesReadAsNothing)
{
    ASSERT_TRUE(KeyedArchiver::archiveRootObject(Unregistered(), dir / "unknown"));
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithFile(dir / "unknown"));

    // The unknown element in the middle is dropped on reading, with no null left in its place. Two
    // of three come back and the last moves from index 2 to 1, so positions in a list cannot be
    // relied on once a class is gone.
    std::vector<std::shared_ptr<Codable>> mixed = {user(1, "a"), std::make_shared<Unregistered>(), user(2, "b")};
    ASSERT_TRUE(KeyedArchiver::archiveRootObject(mixed, dir / "mixed"));
    auto back = KeyedUnarchiver::unarchiveArrayWithFile(dir / "mixed");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), 2u);
}

TEST_F(KeyedArchive, CorruptOrForeignFilesReadAsNothing)
{
    TestRoom room;
    room.title = "t";
    room.owner = user(1, "a");
    room.mics = {user(2, "b")};
    auto good = KeyedArchiver::archivedData(room);
    ASSERT_TRUE(good);

    // Puts the same bytes before all three readers, so that damage taken for another form of root
    // is caught as well. An ASSERT in a lambda leaves only the lambda, so the inputs after a
    // failed one are still tried.
    auto check = [&](const std::vector<uint8_t>& bytes, const std::string& what) {
        ASSERT_TRUE(files::writeAtomic(dir / "bad", std::span<const uint8_t>(bytes)));
        EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithFile(dir / "bad")) << what;
        EXPECT_FALSE(KeyedUnarchiver::unarchiveArrayWithFile(dir / "bad")) << what;
        EXPECT_FALSE(KeyedUnarchiver::unarchiveJsonWithFile(dir / "bad")) << what;
    };
    check({}, "empty file");
    check(std::vector<uint8_t>(good->begin(), good->begin() + static_cast<long>(good->size() / 2)), "truncated");
    // Nearly the whole archive is there, and still no part of it may be handed out.
    check(std::vector<uint8_t>(good->begin(), good->end() - 1), "last byte cut");
    std::string text = "not an archive at all";
    check(std::vector<uint8_t>(text.begin(), text.end()), "text");
    // Each of these is a sound property list but no archive of ours: a dictionary without the
    // header, a list as root, a fitting $top under another archiver's name, and the right name
    // over a $top that is text.
    for (const json& foreign : {json{{"a", 1}}, json::array({1, 2}), json{{"$archiver", "Other"}, {"$top", {{"$class", "TestRoom"}}}},
                                json{{"$archiver", "VelmoraKeyedArchive"}, {"$top", "just text"}}}) {
        auto bytes = PropertyList::serialize(foreign, PropertyList::Format::Binary);
        ASSERT_TRUE(bytes);
        check(*bytes, foreign.dump());
    }
    // A file that does not exist gets the same answer as a damaged one.
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithFile(dir / "missing"));

    // Damage anywhere in a real archive: any answer but a crash is fine, and a
    // decoded object is always of the archived class.
    for (size_t i = 0; i < good->size(); ++i) {
        // Starts from the good bytes each time, so that just one byte is wrong in each round.
        auto bad = *good;
        // The mask is not zero, so the byte is sure to change, whatever its value: 0x00 becomes
        // 0x5A and 0x5A becomes 0x00.
        bad[i] ^= 0x5A;
        auto object = KeyedUnarchiver::unarchiveObjectWithData(bad);
        if (object) {
            EXPECT_TRUE(std::dynamic_pointer_cast<TestRoom>(object) || std::dynamic_pointer_cast<TestUser>(object));
        }
    }
}

TEST_F(KeyedArchive, FieldsOfTheWrongKindReadAsZeroOrEmpty)
{
    // A hand-made archive whose fields carry other kinds than the class reads.
    json top = {{"$class", "TestRoom"}, {"title", 5}, {"owner", "text"}, {"mics", {{"$class", "TestUser"}}}};
    json file = {{"$archiver", "VelmoraKeyedArchive"}, {"$version", 1}, {"$top", top}};
    ASSERT_TRUE(PropertyList::writeFile(dir / "odd", file, PropertyList::Format::Binary));
    auto back = std::dynamic_pointer_cast<TestRoom>(KeyedUnarchiver::unarchiveObjectWithFile(dir / "odd"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title, "");
    EXPECT_FALSE(back->owner);
    EXPECT_TRUE(back->mics.empty());
}

TEST_F(KeyedArchive, CyclicGraphIsRefusedAndTheOldFileKept)
{
    auto room = std::make_shared<TestRoom>();
    room->title = "first";
    ASSERT_TRUE(KeyedArchiver::archiveRootObject(*room, dir / "room"));
    // The room now also owns itself, so its count could not fall to zero until the link is cut by
    // the reset below.
    room->parent = room; // a cycle
    // Following the parent links would never end here; the refusal comes from the same depth limit
    // as in the next case. It has to come before the file is replaced, since the first save is
    // read back afterwards.
    EXPECT_FALSE(KeyedArchiver::archiveRootObject(*room, dir / "room"));
    room->parent.reset();
    auto back = std::dynamic_pointer_cast<TestRoom>(KeyedUnarchiver::unarchiveObjectWithFile(dir / "room"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title, "first");
}

// A graph past the depth an archive holds is refused at each save, and a
// file holding one (no writer of ours makes it) is read without what lies
// past the depth: each is logged once, not at every save or launch.
TEST_F(KeyedArchive, AGraphPastTheDepthIsLoggedOnceAtEachSaveAndLaunch)
{
    // Builds from the innermost room outwards: each new room takes the one before it as its
    // parent, and the last one made is returned. chain(70) gives room "69" at the top, with 69
    // others nested below it.
    const auto chain = [](int rooms) {
        auto top = std::make_shared<TestRoom>();
        top->title = "0";
        for (int i = 1; i < rooms; ++i) {
            auto next = std::make_shared<TestRoom>();
            next->title = std::to_string(i);
            next->parent = top;
            top = next;
        }
        return top;
    };
    // In place before the first save, so that the one expected line is caught whichever save logs
    // it.
    test_support::LogCapture log;
    const auto deep = chain(70);
    for (int save = 0; save < 3; ++save)
        EXPECT_FALSE(KeyedArchiver::archiveRootObject(*deep, dir / "deep"));
    EXPECT_FALSE(std::filesystem::exists(dir / "deep"));
    // The message names the file, so the count is for this archive alone. Three refused saves must
    // give one line.
    EXPECT_EQ(log.count("archive deep: objects nest past 64 deep (or hold themselves): not written"), 1u)
        << log.text();

    // Within the depth it is written; nested ten times more by hand, it is
    // read down to the depth.
    ASSERT_TRUE(KeyedArchiver::archiveRootObject(*chain(60), dir / "made"));
    auto file = PropertyList::readFile(dir / "made");
    ASSERT_TRUE(file);
    // Each turn wraps the present top in one more room, so the 60 rooms become 70.
    for (int i = 0; i < 10; ++i)
        (*file)["$top"] = json{{"$class", "TestRoom"}, {"title", "outer"}, {"parent", (*file)["$top"]}};
    // Written as a plain property list, because the archiver would refuse a graph this deep.
    ASSERT_TRUE(PropertyList::writeFile(dir / "made", *file, PropertyList::Format::Binary));
    for (int launch = 0; launch < 3; ++launch) {
        auto room = std::dynamic_pointer_cast<TestRoom>(KeyedUnarchiver::unarchiveObjectWithFile(dir / "made"));
        ASSERT_TRUE(room);
        // The root counts as one, and each parent link followed adds another. A room left out at
        // the limit reads as a null parent, which ends the walk.
        int rooms = 1;
        for (; room->parent; room = room->parent)
            ++rooms;
        // The root lies at depth 0 and 64 more may nest below it, which makes 65. Of the 70 in the
        // file, the innermost five are left out.
        EXPECT_EQ(rooms, 65);
    }
    // The reading side has its own message, and three reads of the file must log it once in all.
    EXPECT_EQ(log.count("archive made: objects nest past 64 deep (or hold themselves): those past it are left out"),
              1u)
        << log.text();
}

namespace {

// Raw bytes (a store receipt) beside a text, as a purchase record keeps them.
struct TestReceipt : Codable {
    std::vector<uint8_t> bytes;
    std::string id;
    std::string className() const override { return "TestReceipt"; }
    void encodeWithCoder(KeyedArchiver& c) const override
    {
        c.encodeData("receipt", bytes);
        c.encodeString("id", id);
    }
    void initWithCoder(KeyedUnarchiver& c) override
    {
        bytes = c.decodeData("receipt");
        id = c.decodeString("id");
    }
};

std::shared_ptr<TestReceipt> receipt(std::vector<uint8_t> bytes, std::string id)
{
    auto r = std::make_shared<TestReceipt>();
    r->bytes = std::move(bytes);
    r->id = std::move(id);
    return r;
}

} // namespace

TEST_F(KeyedArchive, DictionaryOfObjectsWithDataRoundTrips)
{
    // Registered here and not with the others, as the type is declared after the fixture. It must
    // come before the first read below, or the receipts would be dropped as an unknown class.
    registerClass<TestReceipt>("TestReceipt");
    // Bytes that are no text: NUL, high bytes, a lone continuation byte.
    const std::vector<uint8_t> binary = {0x00, 0xff, 0x80, 0x0a, 0x7b, 0x22};
    std::map<std::string, std::shared_ptr<Codable>> root = {
        {"1000000000000001", receipt(binary, "first")},
        {"$odd key", user(1, "a key the container reserves elsewhere")},
        {"none", nullptr},  // left out
        {"empty", receipt({}, "no bytes")},
    };
    ASSERT_TRUE(KeyedArchiver::archiveRootObject(root, dir / "dict"));
    auto back = KeyedUnarchiver::unarchiveDictionaryWithFile(dir / "dict");
    ASSERT_TRUE(back);
    // Four entries went in, and the one with a null object was not kept.
    ASSERT_EQ(back->size(), 3u);
    auto first = std::dynamic_pointer_cast<TestReceipt>(back->at("1000000000000001"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bytes, binary);
    EXPECT_EQ(first->id, "first");
    EXPECT_TRUE(std::dynamic_pointer_cast<TestUser>(back->at("$odd key")));
    // An empty receipt still comes back as an object with no bytes, so it differs from the null
    // entry, which has no key at all.
    EXPECT_TRUE(std::dynamic_pointer_cast<TestReceipt>(back->at("empty"))->bytes.empty());

    // The receipt is a data entry of the property list, as any reader sees it.
    auto plist = PropertyList::readFile(dir / "dict");
    ASSERT_TRUE(plist);
    // The entries lie in a map of their own under $dictionary, each with its class name beside its
    // fields. If the layout changed, a key not found here would give null and the class check
    // below would fail.
    const auto& entry = (*plist)["$top"]["$dictionary"]["1000000000000001"];
    EXPECT_TRUE(PropertyList::isData(entry["receipt"]));
    EXPECT_EQ(entry["$class"], "TestReceipt");

    // Other roots are no dictionary, and a dictionary is no object or list.
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithFile(dir / "dict"));
    EXPECT_FALSE(KeyedUnarchiver::unarchiveArrayWithFile(dir / "dict"));
    ASSERT_TRUE(KeyedArchiver::archiveRootObject(*user(2, "x"), dir / "object"));
    // The file holds a sound archive of a single user, so it is the form of its root that is
    // turned down.
    EXPECT_FALSE(KeyedUnarchiver::unarchiveDictionaryWithFile(dir / "object"));
    EXPECT_FALSE(KeyedUnarchiver::unarchiveDictionaryWithFile(dir / "missing"));
    // A string where data belongs reads as no bytes.
    const json entryWithText = {{"$class", "TestReceipt"}, {"receipt", "text"}};
    // Has the right header, so the reader accepts the file and gets as far as decoding the entry.
    const json forged = {{"$archiver", "VelmoraKeyedArchive"},
                         {"$version", 1},
                         {"$top", {{"$dictionary", {{"k", entryWithText}}}}}};
    const auto bytes = PropertyList::serialize(forged, PropertyList::Format::Binary);
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(files::writeAtomic(dir / "forged", *bytes));
    back = KeyedUnarchiver::unarchiveDictionaryWithFile(dir / "forged");
    ASSERT_TRUE(back);
    // The entry itself is kept: at() would throw if the key had been dropped for its bad field.
    EXPECT_TRUE(std::dynamic_pointer_cast<TestReceipt>(back->at("k"))->bytes.empty());
}
