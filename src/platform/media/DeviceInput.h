// One libavdevice input (a camera or a microphone) opened with its options and
// read on a thread of its own until stopped: what the device sources share.
// The owner calls start and stop from one thread; the reader runs on the
// input's thread, which closes the input after it. Not a decoder: the reader
// makes what it needs of the packets.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

struct AVFormatContext;

namespace platform {

class DeviceInput {
public:
    // The reader reads until `stopping` turns true or the input ends.
    using Reader = std::function<void(AVFormatContext* input, const std::atomic<bool>& stopping)>;

    // `what` names the device in errors: "camera", "microphone".
    DeviceInput(std::string format, std::string device, std::string what);
    ~DeviceInput();
    DeviceInput(const DeviceInput&) = delete;
    DeviceInput& operator=(const DeviceInput&) = delete;

    // Stops a running reader first. False, with lastError(), when the input
    // format is missing or the device cannot be opened.
    bool start(const std::map<std::string, std::string>& options, Reader reader);
    void stop();
    std::string lastError() const;
    void setError(std::string error);

private:
    const std::string m_format;
    const std::string m_device;
    const std::string m_what;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::string m_error;
};

} // namespace platform
