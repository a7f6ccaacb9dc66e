/*
 * Decodes an audio file offline and hands it out as 16-bit PCM at the rate and channel count asked
 * for. Open sets up a source buffer and a capture buffer on an audio queue; FillBuffer feeds file
 * packets in, renderOnce pulls decoded sound out and converts it, and Read serves it from m_ring.
 * Despite its name m_ring is used as a linear buffer: the unread bytes start at m_readPos and
 * number m_filled, and Read moves them to the front before rendering more. Open must come before
 * Read, and Close may be repeated.
 */
#include "karaoke/player/AccompanimentRender.h"

#include "karaoke/player/CAXException.h"
#include "karaoke/player/CCAudio.h"
#include "karaoke/player/ConvertPcm.h"
#include "platform/Log.h"

#include <algorithm>
#include <cstring>

using namespace platform;

AccompanimentRender::~AccompanimentRender()
{
    Close();
}

void AccompanimentRender::CalculateBytesForTime(const AudioStreamFormat& format, uint32_t maxPacketSize,
                                                double seconds, uint32_t* outBufferSize, uint32_t* outNumPackets)
{
    // Whole 4 KiB pieces, so that a render always ends on a read boundary.
    uint32_t size = CCAudio::BufferBytesForTime(format, maxPacketSize, seconds, 0x20000);
    // For example, 50,000 bytes become 49,152, which holds 49 packets of up to 1,000 bytes.
    size -= size % 4096;
    *outBufferSize = size;
    *outNumPackets = maxPacketSize ? size / maxPacketSize : 0;
}

// Failures are logged, not returned, and the first one ends the setup. When it comes before the
// capture buffer exists, Read answers -1 from then on.
void AccompanimentRender::Open(const std::string& path, int32_t outSampleRate, int32_t outChannels)
{
    Close();
    m_ring.assign(kRingBytes, 0);
    m_convert.assign(kRingBytes / 2, 0);
    m_filled = 0;
    m_readPos = 0;
    // The converter's position carries over from one render to the next, so it must start afresh
    // with each file.
    m_convertPosition = STRU_CONVERT_POSITION();
    m_outSampleRate = outSampleRate;
    m_outChannels = outChannels;
    m_source = STRU_SOURCE();
    try {
        XThrowIfError(AudioFile::open(path, m_source.mAudioFile), "AudioFileOpen failed");
        const auto formats = m_source.mAudioFile->formatList();
        VLOG_DEBUG("This file has a %d layered data format:", int(formats.size()));
        VLOG_DEBUG("AudioStreamBasicDescription: %s", describeAudioFormat(formats.front()).c_str());
        VLOG_DEBUG("Returning AudioFormatListItem at index %d.", 0);
        m_source.mDataFormat = formats.front();
        VLOG_DEBUG("File format: AudioStreamBasicDescription: %s", describeAudioFormat(m_source.mDataFormat).c_str());
        // The callback keeps a pointer to this object's m_source, so the queue must not outlive
        // the object, nor the object move while the queue exists.
        STRU_SOURCE* source = &m_source;
        XThrowIfError(AudioQueue::newOutput(m_source.mDataFormat,
                                            [source](AudioQueue& q, AudioQueueBuffer* b) { FillBuffer(source, q, b); },
                                            m_source.mQueue),
                      "AudioQueueNew failed");
        const uint32_t maxPacketSize = m_source.mAudioFile->maximumPacketSize();
        if (maxPacketSize == 0)
            XThrowIfError(kAudioUnspecifiedError, "couldn't get file's max packet size");
        uint32_t bufferByteSize = 0;
        CalculateBytesForTime(m_source.mDataFormat, maxPacketSize, 1.0, &bufferByteSize, &m_source.mNumPacketsToRead);
        m_source.mHasPacketDescriptions = m_source.mDataFormat.hasVariablePackets();
        VLOG_DEBUG("Buffer Byte Size: %d, Num Packets to Read: %d", int(bufferByteSize),
                   int(m_source.mNumPacketsToRead));
        // The cookie carries the decoder setup that compressed formats such as AAC need; a file
        // without one skips this step.
        if (!m_source.mAudioFile->magicCookie().empty())
            XThrowIfError(m_source.mQueue->setMagicCookie(m_source.mAudioFile->magicCookie()), "set cookie on queue");
        const auto& layout = m_source.mAudioFile->channelLayout();
        if (layout)
            XThrowIfError(m_source.mQueue->setChannelLayout(*layout), "set channel layout on queue");
        XThrowIfError(m_source.mHasPacketDescriptions
                          ? m_source.mQueue->allocateBufferWithPacketDescriptions(
                                bufferByteSize, m_source.mNumPacketsToRead, m_source.mBuffer)
                          : m_source.mQueue->allocateBuffer(bufferByteSize, m_source.mBuffer),
                      "AudioQueueAllocateBuffer");
        // Rendering keeps the file's own rate and channel count; ConvertPcm changes both
        // afterwards.
        m_renderFormat = AudioStreamFormat::pcm16(m_source.mDataFormat.sampleRate,
                                                  m_source.mDataFormat.channelsPerFrame);
        XThrowIfError(m_source.mQueue->setOfflineRenderFormat(m_renderFormat, layout ? &*layout : nullptr),
                      "set offline render format");
        XThrowIfError(m_source.mQueue->allocateBuffer(bufferByteSize / 2, m_captureBuffer), "AudioQueueAllocateBuffer");
        XThrowIfError(m_source.mQueue->setHardwareCodecPolicy(3), "set HardwareCodecPolicy");
        XThrowIfError(m_source.mQueue->start(), "AudioQueueStart failed");
        m_sampleTime = 0;
        XThrowIfError(m_source.mQueue->offlineRender(m_sampleTime, m_captureBuffer, 0), "AudioQueueOfflineRender");
        // The first fill is made by hand, after the queue has started and rendered zero frames;
        // the same function is the callback the queue was given for refills.
        FillBuffer(&m_source, *m_source.mQueue, m_source.mBuffer);
    } catch (const CAXException& e) {
        e.Log();
    }
}

void AccompanimentRender::FillBuffer(STRU_SOURCE* source, AudioQueue& queue, AudioQueueBuffer* buffer)
{
    if (source->mDone)
        return;
    uint32_t numBytes = 0;
    uint32_t numPackets = source->mNumPacketsToRead;
    AudioStatus status = source->mAudioFile->readPackets(
        source->mCurrentPacket, numPackets, buffer->audioData.data(), buffer->audioDataBytesCapacity, numBytes,
        source->mHasPacketDescriptions ? buffer->packetDescriptions.data() : nullptr);
    // numPackets went in as the number wanted and is now the number delivered; zero without an
    // error means the end of the file.
    if (status == kAudioOK && numPackets > 0) {
        buffer->audioDataByteSize = numBytes;
        buffer->packetDescriptionCount = source->mHasPacketDescriptions ? numPackets : 0;
        status = queue.enqueueBuffer(buffer);
        if (status == kAudioOK) {
            // Moves on only once the buffer is enqueued, so the position counts just the packets
            // the queue has accepted.
            source->mCurrentPacket += numPackets;
            return;
        }
    }
    // The exception object serves only to log; nothing is thrown, as this also runs as the queue's
    // callback.
    if (status != kAudioOK)
        CAXException("reading the accompaniment", status).Log();
    // The end of the file, or a failure that ends it: either way the source
    // is spent and later reads answer -1.
    if (!source->mFlushed) {
        queue.flush();
        source->mFlushed = true;
    }
    // Passing false lets what is already enqueued come out first, unlike the immediate stop in
    // Close.
    queue.stop(false);
    source->mDone = true;
}

int32_t AccompanimentRender::renderOnce()
{
    const int32_t bytesPerFrame = int32_t(m_renderFormat.bytesPerFrame);
    const int32_t inRate = int32_t(m_renderFormat.sampleRate);
    // A render cannot be taken back: one that brought more than the ring has
    // room for would lose sound. Only the frames whose conversion fits.
    const int64_t room = (kRingBytes - m_filled) / (2 * m_outChannels);
    // The smaller of two limits: what the capture buffer holds, and how many source frames convert
    // into the free space. With 51,200 bytes free and stereo output, room is 12,800 frames.
    const uint32_t frames = uint32_t(std::min<int64_t>(
        m_captureBuffer->audioDataBytesCapacity / uint32_t(bytesPerFrame),
        ConvertPcmInputFor(inRate, m_outSampleRate, m_convertPosition, room)));
    const AudioStatus status = m_source.mQueue->offlineRender(m_sampleTime, m_captureBuffer, frames);
    if (status != kAudioOK) {
        CAXException("AudioQueueOfflineRender", status).Log();
        return -1;
    }
    const int32_t rendered = int32_t(m_captureBuffer->audioDataByteSize);
    // The end of the file is found inside a render: what that render still
    // brought is served; only a render that brought nothing ends the reads.
    if (m_source.mFlushed && rendered == 0)
        return -1;
    const int32_t converted =
        ConvertPcm(inRate, int32_t(m_renderFormat.channelsPerFrame),
                   reinterpret_cast<const int16_t*>(m_captureBuffer->audioData.data()), rendered, m_outSampleRate,
                   m_outChannels, m_convert.data(), kRingBytes - m_filled, m_convertPosition);
    if (converted < 0)
        return -1;
    // Appending at m_filled is right only while the unread bytes start at offset 0, which is why
    // Read moves them there first.
    std::memcpy(m_ring.data() + m_filled, m_convert.data(), size_t(converted));
    // Counted in frames at the file's rate, not converted ones, because the next render continues
    // on the queue's own timeline.
    m_sampleTime += double(rendered / bytesPerFrame);
    return converted;
}

int32_t AccompanimentRender::Read(uint8_t* out, int32_t n)
{
    if (n > kMaxRead || n < 0)
        return -1;
    if (m_ring.empty() || m_outChannels <= 0)
        return -1;
    // With more than n bytes waiting, no move or render is needed: of 10,000 bytes a read of 4,096
    // leaves 5,904.
    if (m_filled > n) {
        std::memcpy(out, m_ring.data() + m_readPos, size_t(n));
        m_filled -= n;
        m_readPos += n;
        return n;
    }
    if (!m_source.mQueue || !m_captureBuffer)
        return -1;
    if (m_readPos > 0) {
        std::memmove(m_ring.data(), m_ring.data() + m_readPos, size_t(m_filled));
        m_readPos = 0;
    }
    // The ring has room for at least 51,200 bytes behind what is unread, so
    // each render brings something until the end of the file.
    while (m_filled < n) {
        const int32_t converted = renderOnce();
        // Zero ends the read too, since the loop might otherwise never finish. What was gathered
        // stays: with 3,000 bytes left a read of 4,096 answers -1, but one of 2,048 still
        // succeeds.
        if (converted <= 0)
            return -1;
        m_filled += converted;
    }
    std::memcpy(out, m_ring.data(), size_t(n));
    m_filled -= n;
    m_readPos = n;
    return n;
}

void AccompanimentRender::Close()
{
    if (m_source.mQueue) {
        // The queue goes with its buffers; the file after it.
        m_source.mQueue->reset();
        m_source.mQueue->stop(true);
        m_source.mQueue.reset();
        m_source.mAudioFile.reset();
    }
    // Done after the queue is released, as its callback points into m_source. Nothing of this
    // file's progress carries over to the next.
    m_source = STRU_SOURCE();
    // The capture buffer was allocated by the queue and went with it, so the pointer is only
    // cleared.
    m_captureBuffer = nullptr;
    // The empty m_ring is what makes Read answer -1 after a Close.
    m_ring.clear();
    m_ring.shrink_to_fit();
    m_convert.clear();
    m_convert.shrink_to_fit();
    m_filled = 0;
    m_readPos = 0;
}
