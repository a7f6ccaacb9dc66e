// Pitch nodes and the node set's lookups by time and by name.
#include "karaoke/engine/PitchNodeSet.h"

#include <gtest/gtest.h>

namespace {

// Adds an ordinary melody node through the set, under a fresh name, so the set's counts and time
// lookups see it. The result is used without a null check, so this family and kind must be a pair
// that Create accepts.
MODI_Pitch* melody(PitchNodeSet& set, float start, float end)
{
    MODI_Pitch* node = set.Create(MODI_Pitch::MakeName(), PitchNodeSet::FAMILY_ORDINARY, MODI_Pitch::KIND_MELODY);
    node->SetStart(start);
    node->SetEnd(end);
    return node;
}

TEST(PitchNodeSet, CreatesOnlyTheFamiliesAndKindsThatHavePools)
{
    PitchNodeSet set;
    struct Row {
        int32_t family;
        int32_t kind;
        bool made;
    };
    const Row rows[] = {
        {0, 1, true}, {0, 2, true}, {0, 3, true}, {1, 1, true}, {1, 3, true}, {2, 4, true}, {0, 5, true},
        {2, 1, false},  // the any-family takes only single-key and long-key notes
        {0, 0, false}, {0, 6, false}, {3, 1, false}, {-1, 2, false},
    };
    // Each row reuses the name "n", so Create has to accept duplicate names; a refused pair
    // returns null, hence the check before the node is read.
    for (const Row& row : rows) {
        MODI_Pitch* node = set.Create("n", row.family, row.kind);
        EXPECT_EQ(node != nullptr, row.made) << row.family << "/" << row.kind;
        if (node) {
            EXPECT_EQ(node->GetKind(), row.kind);
            EXPECT_EQ(node->GetName(), "n");
        }
    }
    // Seven rows make a node but the two counts add up to five: some kinds are counted neither as
    // melody nor as voice.
    EXPECT_EQ(set.GetMelodyCount(), 2);
    EXPECT_EQ(set.GetVoiceCount(), 3);
}

TEST(PitchNodeSet, NamesAreUniqueAndPoolNamesCarryTheCounters)
{
    const std::string a = MODI_Pitch::MakeName();
    const std::string b = MODI_Pitch::MakeName();
    EXPECT_NE(a, b);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(a.rfind("Node_", 0), 0u);
    PitchNodeSet set;
    // Read after the set is built and not hard-coded, because sets made earlier in the same
    // process may have moved the number.
    const std::string sets = std::to_string(PitchNodeSet::GetSetCount());
    // Each call advances the counter of its own pool, so the repeat ends in _2 while a different
    // pool starts at _1.
    EXPECT_EQ(set.PoolName(1, 2), "RapPoolNormalNode_" + sets + "_1");
    EXPECT_EQ(set.PoolName(1, 2), "RapPoolNormalNode_" + sets + "_2");
    EXPECT_EQ(set.PoolName(2, 5), "LongKeyPoolNote_" + sets + "_1");
}

TEST(PitchNodeSet, MelodyAndRapLookupsByTime)
{
    PitchNodeSet set;
    MODI_Pitch* first = melody(set, 1.0f, 2.0f);
    MODI_Pitch* shortNote = melody(set, 3.0f, 3.1f);  // rap window 2.9 to 3.2
    EXPECT_EQ(set.FirstMelodyNode(), first);
    EXPECT_EQ(set.MelodyNodeAt(1.0f), first);
    // Both ends of a note are inclusive: 1.0 and 2.0 each find it.
    EXPECT_EQ(set.MelodyNodeAt(2.0f), first);
    // 2.95 lies between the notes, so the exact lookup finds nothing, while the widened one
    // already reaches the short note.
    EXPECT_EQ(set.MelodyNodeAt(2.95f), nullptr);
    EXPECT_EQ(set.RapNodeAt(2.95f), shortNote);
    EXPECT_EQ(set.RapNodeAt(3.19f), shortNote);
    EXPECT_EQ(set.RapNodeAt(3.25f), nullptr);
    EXPECT_EQ(set.RapNodeAt(1.5f), first);
}

TEST(PitchNodeSet, LastEndingVoiceNodeAndRelease)
{
    PitchNodeSet set;
    EXPECT_EQ(set.LastEndingVoiceNode(), nullptr);
    MODI_Pitch* a = set.Create("a", 0, MODI_Pitch::KIND_VOICE_OFF);
    MODI_Pitch* b = set.Create("b", 0, MODI_Pitch::KIND_VOICE_ON);
    MODI_Pitch* c = set.Create("c", 0, MODI_Pitch::KIND_VOICE_OFF);
    a->SetEnd(2.0f);
    b->SetEnd(2.0f);
    c->SetEnd(-1.0f);  // sung to the end of its note: not an end
    EXPECT_EQ(set.LastEndingVoiceNode(), b) << "the later wins on equal ends";
    // Goes by creation order, so c is last even though its end of -1 kept it out of the lookup
    // above.
    EXPECT_EQ(set.LastVoiceNode(), c);
    EXPECT_EQ(set.FindVoiceNode("a"), a);
    EXPECT_EQ(set.FindVoiceNode("z"), nullptr);
    // With a melody node present beside the voices, the zero counts show that one release empties
    // both.
    melody(set, 0.0f, 1.0f);
    set.ReleaseAll();
    EXPECT_EQ(set.GetVoiceCount(), 0);
    EXPECT_EQ(set.GetMelodyCount(), 0);
    EXPECT_EQ(set.LastVoiceNode(), nullptr);
}

TEST(MODI_Pitch, ResetAndLinks)
{
    MODI_Pitch node;
    EXPECT_EQ(node.GetMarkC(), 1);
    EXPECT_EQ(node.GetPoolFamily(), -1);
    // Moves the fields off their defaults first, so that the checks after Reset can tell cleared
    // from untouched.
    node.SetActive(1);
    node.SetKey(60);
    node.SetStart(1.0f);
    node.SetMarkB(1);
    node.AddLink("x");
    EXPECT_EQ(node.GetLinkCount(), 1);
    EXPECT_EQ(*node.GetLink(0), "x");
    EXPECT_EQ(node.GetLink(1), nullptr);
    node.Reset();
    EXPECT_EQ(node.IsActive(), 0);
    EXPECT_EQ(node.GetKey(), 0);
    EXPECT_EQ(node.GetStart(), 0.0f);
    EXPECT_EQ(node.GetMarkB(), 1) << "mark B survives a reset";
}

} // namespace
