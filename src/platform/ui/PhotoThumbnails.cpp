#include "platform/ui/PhotoThumbnails.h"

#include "platform/ImageDecoder.h"
#include "platform/MainLoop.h"

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <fstream>
#include <iterator>
#include <vector>

namespace ui {

namespace {

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpegFailed(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

void jpegQuiet(j_common_ptr, int) {}

// The JPEG decoded at the smallest of 1/8, 1/4, 1/2, 1 that keeps its short
// side at least side pixels.
std::optional<platform::Image> scaledJpeg(const std::vector<uint8_t>& bytes, int side)
{
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFailed;
    errors.manager.emit_message = jpegQuiet;
    // Set before setjmp: what the jump back finds must not be a register's
    // stale copy.
    platform::Image* volatile out = nullptr;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        delete out;
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    const unsigned shortSide = std::min(info.image_width, info.image_height);
    unsigned denom = 8;
    while (denom > 1 && shortSide / denom < unsigned(std::max(1, side)))
        denom /= 2;
    info.scale_num = 1;
    info.scale_denom = denom;
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    // A picture that stays huge even scaled down is not a photo to show.
    if (uint64_t(info.output_width) * info.output_height > (uint64_t(1) << 26)) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    out = new platform::Image(int(info.output_width), int(info.output_height));
    uint8_t* pixels = out->mutableBytes();
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels + size_t(info.output_scanline) * info.output_width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    platform::Image image = std::move(*out);
    delete out;
    return image;
}

} // namespace

PhotoThumbnails::PhotoThumbnails(Done done) : m_done(std::move(done)), m_thread([this] { run(); }) {}

PhotoThumbnails::~PhotoThumbnails()
{
    {
        std::lock_guard lock(m_lock);
        m_stop = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    m_thread.join();
}

void PhotoThumbnails::request(size_t index, std::filesystem::path path, int side)
{
    {
        std::lock_guard lock(m_lock);
        std::erase_if(m_jobs, [&](const Job& j) { return j.index == index; });
        m_jobs.push_front(Job{index, std::move(path), side});
    }
    m_wake.notify_one();
}

std::optional<platform::Image> PhotoThumbnails::make(const std::filesystem::path& path, int side)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::optional<platform::Image> image;
    if (bytes.size() > 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        image = scaledJpeg(bytes, side);
    else if (auto frames = platform::ImageDecoder::decodeFrames(bytes); !frames.empty())
        image = std::move(frames.front().image);
    if (!image || image->width() <= 0 || image->height() <= 0)
        return std::nullopt;
    // Down to the size asked, proportions kept.
    const double shortSide = std::min(image->width(), image->height());
    if (shortSide > side && side > 0) {
        const double k = side / shortSide;
        image = image->scaled(std::max(1, int(image->width() * k + 0.5)), std::max(1, int(image->height() * k + 0.5)));
    }
    return image;
}

void PhotoThumbnails::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [&] { return m_stop || !m_jobs.empty(); });
            if (m_stop)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        auto thumbnail = make(job.path, job.side);
        platform::MainLoop::main().post(
            [alive = std::weak_ptr<bool>(m_alive), done = m_done, index = job.index,
             thumbnail = std::move(thumbnail)]() mutable {
                if (alive.lock())
                    done(index, std::move(thumbnail));
            });
    }
}

} // namespace ui
