/*
 * Creates pitch nodes, owns them in lists by kind and finds them by time, name or position.
 * Callers get plain pointers, which for melody and voice nodes stay valid until ReleaseAll empties
 * both lists. Searches by time run over the melody list in creation order, so the earlier node
 * wins where two overlap.
 */
#include "karaoke/engine/PitchNodeSet.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<int32_t> g_setCount{0};

// The order must match PoolIndex: a family's three kinds side by side, then the two key kinds at 6
// and 7.
const char* const kPoolPatterns[8] = {
    "PoolMidNode_%d_%d",     "PoolNormalNode_%d_%d",    "PoolOnMidiNode_%d_%d",   "RapPoolMidiNode_%d_%d",
    "RapPoolNormalNode_%d_%d", "RapPoolOnMidiNode_%d_%d", "SingleKeyPoolNote_%d_%d", "LongKeyPoolNote_%d_%d",
};

// The pool of a family and kind, -1 for none.
int PoolIndex(int32_t family, int32_t kind)
{
    if (family < PitchNodeSet::FAMILY_ORDINARY || family > PitchNodeSet::FAMILY_ANY)
        return -1;
    // The key kinds share one pool across families, so they are settled before FAMILY_ANY is
    // turned away.
    if (kind == MODI_Pitch::KIND_SINGLE_KEY)
        return 6;
    if (kind == MODI_Pitch::KIND_LONG_KEY)
        return 7;
    if (family == PitchNodeSet::FAMILY_ANY || kind < MODI_Pitch::KIND_MELODY || kind > MODI_Pitch::KIND_VOICE_ON)
        return -1;
    return family * 3 + (kind - 1);
}

} // namespace

PitchNodeSet::PitchNodeSet()
{
    ++g_setCount;
}

PitchNodeSet::~PitchNodeSet()
{
    --g_setCount;
}

int32_t PitchNodeSet::GetSetCount()
{
    return g_setCount;
}

std::string PitchNodeSet::PoolName(int32_t family, int32_t kind)
{
    const int pool = PoolIndex(family, kind);
    if (pool < 0)
        return {};
    char name[64];
    // Every name taken advances its pool's counter.
    std::snprintf(name, sizeof name, kPoolPatterns[pool], int(g_setCount), ++m_poolCounters[size_t(pool)]);
    return name;
}

PitchNodeSet::NodeList* PitchNodeSet::TargetList(int32_t kind)
{
    switch (kind) {
    case MODI_Pitch::KIND_MELODY:
        return &m_melody;
    case MODI_Pitch::KIND_VOICE_OFF:
    case MODI_Pitch::KIND_VOICE_ON:
        return &m_voice;
    case MODI_Pitch::KIND_SINGLE_KEY:
        return &m_singleKey;
    case MODI_Pitch::KIND_LONG_KEY:
        return &m_longKey;
    default:
        return nullptr;
    }
}

MODI_Pitch* PitchNodeSet::Create(const std::string& name, int32_t family, int32_t kind)
{
    // Past this check the kind is one that TargetList knows, so the list below is not null.
    if (PoolIndex(family, kind) < 0)
        return nullptr;
    // A node is made in its pool under the pool's name and handed out at
    // once; released nodes are freed, so the pool never holds more.
    auto node = std::make_unique<MODI_Pitch>();
    node->Init(PoolName(family, kind), kind, 0, 0);
    // Replaces the pool name and the zero values set just above.
    node->Init(name, kind, m_value1, m_value2);
    NodeList* list = TargetList(kind);
    list->push_back(std::move(node));
    return list->back().get();
}

MODI_Pitch* PitchNodeSet::FirstMelodyNode() const
{
    return m_melody.empty() ? nullptr : m_melody.front().get();
}

MODI_Pitch* PitchNodeSet::MelodyNodeAt(float time) const
{
    // Both ends are inclusive: at 2.0, notes over 1.0 to 2.0 and 2.0 to 3.0 yield the first.
    for (const auto& node : m_melody)
        if (node->GetStart() <= time && node->GetEnd() >= time)
            return node.get();
    return nullptr;
}

MODI_Pitch* PitchNodeSet::RapNodeAt(float time) const
{
    for (const auto& node : m_melody) {
        float start = node->GetStart();
        float end = node->GetEnd();
        // Short rap notes are widened to RAP_WINDOW around their middle, so a slightly early or
        // late voice still hits.
        if (end - start <= RAP_WINDOW) {
            const float middle = (start + end) / 2.0f;
            start = middle - RAP_WINDOW / 2.0f;
            end = middle + RAP_WINDOW / 2.0f;
        }
        if (start <= time && end >= time)
            return node.get();
    }
    return nullptr;
}

MODI_Pitch* PitchNodeSet::LastVoiceNode() const
{
    return m_voice.empty() ? nullptr : m_voice.back().get();
}

MODI_Pitch* PitchNodeSet::LastEndingVoiceNode() const
{
    MODI_Pitch* found = nullptr;
    // Nodes with an end of 0 or -1 have no usable end time and are skipped. Going backwards with a
    // strict comparison, a tie goes to the newest node.
    for (auto it = m_voice.rbegin(); it != m_voice.rend(); ++it)
        if ((*it)->GetEnd() > 0 && (!found || (*it)->GetEnd() > found->GetEnd()))
            found = it->get();
    return found;
}

MODI_Pitch* PitchNodeSet::FindVoiceNode(const std::string& name) const
{
    for (const auto& node : m_voice)
        if (node->GetName() == name)
            return node.get();
    return nullptr;
}

MODI_Pitch* PitchNodeSet::MelodyAt(int32_t index) const
{
    return index >= 0 && index < GetMelodyCount() ? m_melody[size_t(index)].get() : nullptr;
}

MODI_Pitch* PitchNodeSet::VoiceAt(int32_t index) const
{
    return index >= 0 && index < GetVoiceCount() ? m_voice[size_t(index)].get() : nullptr;
}

void PitchNodeSet::ReleaseAll()
{
    // The key lists are left alone. Pointers to melody and voice nodes kept elsewhere must be
    // dropped now.
    m_voice.clear();
    m_melody.clear();
}
