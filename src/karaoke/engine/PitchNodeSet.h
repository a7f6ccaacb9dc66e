// The pitch nodes of one score logic: the melody nodes of the current
// sentence and the voice nodes sung against them, each list in creation
// order, with the lookups the score needs by time and by name. Nodes are
// created here and freed on release (nothing recycles them). The score
// logic's thread only; the count of existing sets is process-wide.
#pragma once

#include "karaoke/engine/MODI_Pitch.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class PitchNodeSet {
public:
    enum { FAMILY_ORDINARY = 0, FAMILY_RAP = 1, FAMILY_ANY = 2 };
    static constexpr float RAP_WINDOW = 0.3f;

    PitchNodeSet();
    ~PitchNodeSet();
    PitchNodeSet(const PitchNodeSet&) = delete;
    PitchNodeSet& operator=(const PitchNodeSet&) = delete;

    // A node of the family and kind, named `name`, appended to its list; null
    // for a family and kind that have no pool.
    MODI_Pitch* Create(const std::string& name, int32_t family, int32_t kind);
    MODI_Pitch* FirstMelodyNode() const;
    // The first melody node spanning the time (ends included).
    MODI_Pitch* MelodyNodeAt(float time) const;
    // As MelodyNodeAt, but a node of 0.3 s or less spans the 0.3 s centred
    // on its middle.
    MODI_Pitch* RapNodeAt(float time) const;
    MODI_Pitch* LastVoiceNode() const;
    // The voice node with the greatest end above 0 (the later on equal ends).
    MODI_Pitch* LastEndingVoiceNode() const;
    MODI_Pitch* FindVoiceNode(const std::string& name) const;
    int32_t GetMelodyCount() const { return int32_t(m_melody.size()); }
    MODI_Pitch* MelodyAt(int32_t index) const;
    int32_t GetVoiceCount() const { return int32_t(m_voice.size()); }
    MODI_Pitch* VoiceAt(int32_t index) const;
    // Frees the voice nodes, then the melody nodes.
    void ReleaseAll();

    static int32_t GetSetCount();
    // The name a node gets in its pool before it is handed out.
    std::string PoolName(int32_t family, int32_t kind);

private:
    using NodeList = std::vector<std::unique_ptr<MODI_Pitch>>;
    NodeList* TargetList(int32_t kind);

    NodeList m_melody;
    NodeList m_voice;
    NodeList m_longKey;
    NodeList m_singleKey;
    int64_t m_value1 = 0;
    int64_t m_value2 = 0;
    std::array<int32_t, 8> m_poolCounters{};
};
