/*
 * Names pitch nodes, fills in their identity, resets them and looks up their links.
 */
#include "karaoke/engine/MODI_Pitch.h"

#include <atomic>

namespace {
std::atomic<int64_t> g_nodeCounter{0};
}

std::string MODI_Pitch::MakeName()
{
    // The atomic increment gives concurrent callers different numbers, starting at 1.
    return "Node_" + std::to_string(++g_nodeCounter);
}

bool MODI_Pitch::Init(const std::string& name, int32_t kind, int64_t value1, int64_t value2)
{
    m_name = name;
    m_kind = kind;
    m_value1 = value1;
    m_value2 = value2;
    return true;
}

// Name, kind, links and key range survive a reset.
void MODI_Pitch::Reset()
{
    m_active = 0;
    m_weight = 0;
    m_key = 0;
    m_sentenceStart = 0;
    m_start = 0;
    m_end = 0;
    m_markA = 0;
    m_fourth = 0;
}

const std::string* MODI_Pitch::GetLink(int32_t index) const
{
    if (index < 0 || size_t(index) >= m_links.size())
        return nullptr;
    return &m_links[size_t(index)];
}
