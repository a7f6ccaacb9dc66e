#include "platform/media/DeviceInput.h"

#include "platform/Log.h"

#include <dlfcn.h>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

namespace platform {

namespace {
// Unblocks a read that waits on the device once the input is told to stop.
int interruptWhenStopped(void* flag)
{
    return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}
// libavdevice brings most of the client's shared libraries with it (the X11,
// SDL, ALSA and Jack stacks: over 200 objects against 230 in all), and only
// device capture calls it, once. So it is opened here the first time a
// device is, not by the loader at every start. False when it cannot be
// loaded, with the reason in error.
bool registerDevices(std::string& error)
{
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] {
        const std::string name = "libavdevice.so." + std::to_string(LIBAVDEVICE_VERSION_MAJOR);
        // Never closed: the formats it registers stay in libavformat's lists.
        void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (!library) {
            const char* why = dlerror();
            failure = "cannot load " + name + (why ? std::string(": ") + why : std::string());
            return;
        }
        auto registerAll = reinterpret_cast<decltype(&avdevice_register_all)>(dlsym(library, "avdevice_register_all"));
        if (!registerAll) {
            failure = name + " has no avdevice_register_all";
            return;
        }
        registerAll();
    });
    error = failure;
    return failure.empty();
}

} // namespace

DeviceInput::DeviceInput(std::string format, std::string device, std::string what)
    : m_format(std::move(format)), m_device(std::move(device)), m_what(std::move(what))
{
}

DeviceInput::~DeviceInput()
{
    stop();
}

std::string DeviceInput::lastError() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_error;
}

void DeviceInput::setError(std::string error)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_error = std::move(error);
}

bool DeviceInput::start(const std::map<std::string, std::string>& options, Reader reader)
{
    stop();
    if (std::string error; !registerDevices(error)) {
        setError(error);
        VLOG_ERROR("%s", error.c_str());
        return false;
    }
    m_stop = false;
    const AVInputFormat* format = av_find_input_format(m_format.c_str());
    AVFormatContext* input = avformat_alloc_context();
    if (!format || !input) {
        setError("no " + m_format + " input in libavdevice");
        avformat_free_context(input);
        return false;
    }
    input->interrupt_callback = AVIOInterruptCB{interruptWhenStopped, &m_stop};
    AVDictionary* settings = nullptr;
    for (const auto& [key, value] : options)
        av_dict_set(&settings, key.c_str(), value.c_str(), 0);
    const int rc = avformat_open_input(&input, m_device.c_str(), format, &settings);
    av_dict_free(&settings);
    if (rc < 0) {
        setError("cannot open " + m_what + " " + m_device);
        VLOG_ERROR("cannot open %s %s (%s)", m_what.c_str(), m_device.c_str(), m_format.c_str());
        return false;
    }
    m_thread = std::thread([this, reader = std::move(reader), input]() mutable {
        reader(input, m_stop);
        avformat_close_input(&input);
    });
    return true;
}

void DeviceInput::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace platform
