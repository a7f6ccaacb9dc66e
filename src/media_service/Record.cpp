/*
 * Cuts microphone input into 512-byte steps and gathers them into chunks for the delegate. The
 * device's callback feeds inputCallback, which queues bytes in m_pending and passes whole buffers
 * to processAudioBuffer; that one copies them into m_bytes and calls onAudio with a pointer into
 * it. The next buffer is written from index 0 again, so a delegate must take what it needs before
 * onAudio returns.
 */
#include "media_service/Record.h"

#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "platform/media/AudioSource.h"
#include "platform/media/MediaDevices.h"

#include <cstring>

Record::Record()
    : m_bytes(kCapacity, 0)
{
    auto settings = platform::MediaDevices::Settings::fromDefaults(platform::UserDefaults::standard());
    m_queue = platform::MediaDevices::makeMicrophone(settings, kSampleRate, kChannels);
}

Record::~Record()
{
    m_run = 0;
    stop();
}

bool Record::start()
{
    m_paused = false;
    m_run = 1;
    if (!m_queue->start([this](platform::AudioBuffer& buffer) {
            inputCallback(reinterpret_cast<const uint8_t*>(buffer.samples.data()),
                          buffer.samples.size() * sizeof(int16_t));
        })) {
        VLOG_ERROR("couldn't set audio category!");
        return false;
    }
    return true;
}

void Record::stop()
{
    if (m_queue)
        m_queue->stop();
}

void Record::pause()
{
    m_paused = true;
}

void Record::inputCallback(const uint8_t* bytes, size_t size)
{
    if (!m_run || m_paused)
        return;
    // The device hands over what it has; the recorder takes it 512 bytes at a time.
    m_pending.insert(m_pending.end(), bytes, bytes + size);
    size_t offset = 0;
    while (m_pending.size() - offset >= kBufferBytes) {
        processAudioBuffer(m_pending.data() + offset, kBufferBytes);
        offset += kBufferBytes;
    }
    // The tail shorter than a buffer waits for the next callback: 1300 pending bytes give two
    // buffers and leave 276.
    m_pending.erase(m_pending.begin(), m_pending.begin() + long(offset));
}

void Record::processAudioBuffer(const uint8_t* bytes, size_t size)
{
    // Never past the array, whatever buffer size a device hands in.
    const size_t room = kCapacity - size_t(m_writeIndex);
    // With 512-byte buffers the sixteenth triggers delivery: 7680 bytes stay, 8192 pass 8000.
    const size_t take = std::min(size, room);
    std::memcpy(m_bytes.data() + m_writeIndex, bytes, take);
    m_writeIndex += int64_t(take);
    m_audioDataLength = m_writeIndex;
    m_recordPosition += int64_t(take);
    if (size_t(m_audioDataLength) > kChunkThreshold || take < size) {
        if (auto* delegate = m_delegate.load())
            delegate->onAudio(m_bytes.data(), m_audioDataLength);
        m_writeIndex = 0;
        m_audioDataLength = 0;
    }
}
