// A pitch node of the singing score: a time span with a key, either a melody
// note of the current sentence (kind 1) or a stretch of the singer's voice
// (kind 2 off the melody, 3 on a melody note, linked to it by name). Owned by
// a `PitchNodeSet`; the score logic's thread only. Names come from one
// process-wide counter and are unique in the process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class MODI_Pitch {
public:
    enum { KIND_MELODY = 1, KIND_VOICE_OFF = 2, KIND_VOICE_ON = 3, KIND_SINGLE_KEY = 4, KIND_LONG_KEY = 5 };

    virtual ~MODI_Pitch() = default;
    virtual bool Init(const std::string& name, int32_t kind, int64_t value1, int64_t value2);
    virtual void Hook3() {}
    virtual void SetActive(uint8_t active) { m_active = active; }
    virtual uint8_t IsActive() { return m_active; }
    virtual void Reset();
    virtual void Hook7() {}
    virtual void Hook8() {}
    virtual void SetMarkA(uint8_t mark) { m_markA = mark; }
    virtual void Hook10() {}
    virtual int32_t Hook11() { return 0; }
    virtual void SetMarkB(uint8_t mark) { m_markB = mark; }
    virtual uint8_t GetMarkB() { return m_markB; }
    // The pool a released node goes back to; none (-1): released nodes are
    // freed.
    virtual int32_t GetPoolFamily() { return -1; }
    virtual uint8_t GetMarkC() { return m_markC; }

    // "Node_<n>" with the next value of the process-wide counter.
    static std::string MakeName();

    const std::string& GetName() const { return m_name; }
    int32_t GetKind() const { return m_kind; }
    float GetWeight() const { return m_weight; }
    void SetWeight(float weight) { m_weight = weight; }
    int32_t GetKey() const { return m_key; }
    void SetKey(int32_t key) { m_key = key; }
    float GetSentenceStart() const { return m_sentenceStart; }
    void SetSentenceStart(float time) { m_sentenceStart = time; }
    float GetStart() const { return m_start; }
    void SetStart(float time) { m_start = time; }
    // An end of -1 means the voice lasted to the end of its melody note.
    float GetEnd() const { return m_end; }
    void SetEnd(float time) { m_end = time; }
    const std::string& GetLinkedName() const { return m_linkedName; }
    void SetLinkedName(const std::string& name) { m_linkedName = name; }
    void AddLink(const std::string& name) { m_links.push_back(name); }
    int32_t GetLinkCount() const { return int32_t(m_links.size()); }
    // Null outside the list.
    const std::string* GetLink(int32_t index) const;
    void SetKeyRange(float lowest, float highest)
    {
        m_keyLow = lowest;
        m_keyHigh = highest;
    }
    float GetKeyLow() const { return m_keyLow; }
    float GetKeyHigh() const { return m_keyHigh; }
    uint8_t GetMarkA() const { return m_markA; }

private:
    std::string m_name;
    int32_t m_kind = 0;
    uint8_t m_active = 0;
    float m_weight = 0;
    int32_t m_key = 0;
    std::string m_text2;
    float m_sentenceStart = 0;
    float m_start = 0;
    float m_end = 0;
    std::string m_linkedName;
    std::vector<std::string> m_links;
    int64_t m_value1 = 0;
    int64_t m_value2 = 0;
    float m_keyHigh = 90.0f;
    float m_keyLow = 50.0f;
    uint8_t m_markA = 0;
    uint8_t m_markB = 0;
    uint8_t m_markC = 1;
    uint8_t m_fourth = 0;
};
