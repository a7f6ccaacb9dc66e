// The demo world's image host: a JPEG picture for each room, each user's two
// avatar sizes and each banner, drawn on request from the thing's id (one
// colour per id, a light disc in the middle), so a client shows a picture a
// test can tell apart from a placeholder and from another entry's picture.
#include "peers/ServiceRoutes.h"

#include <gif_lib.h>
#include <png.h>
#include <turbojpeg.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <vector>

namespace peers {

namespace {

struct Rgb {
    uint8_t r, g, b;
};

// A saturated colour picked by the id, stable across runs.
Rgb colourOf(int64_t id)
{
    const double hue = double((uint64_t(id) * 2654435761u) % 360);
    const double x = 1 - std::fabs(std::fmod(hue / 60, 2) - 1);
    double r = 0, g = 0, b = 0;
    switch (int(hue / 60)) {
    case 0: r = 1, g = x; break;
    case 1: r = x, g = 1; break;
    case 2: g = 1, b = x; break;
    case 3: g = x, b = 1; break;
    case 4: r = x, b = 1; break;
    default: r = 1, b = x; break;
    }
    auto level = [](double v) { return uint8_t(60 + v * 160); };
    return {level(r), level(g), level(b)};
}

std::string drawJpeg(int64_t id, int width, int height)
{
    const Rgb base = colourOf(id);
    std::vector<uint8_t> pixels(size_t(width) * height * 3);
    const double cx = width / 2.0, cy = height / 2.0, radius = std::min(width, height) / 4.0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(size_t(y) * width + x) * 3];
            const bool disc = std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= radius;
            p[0] = disc ? 245 : base.r;
            p[1] = disc ? 245 : base.g;
            p[2] = disc ? 245 : base.b;
        }
    tjhandle encoder = tjInitCompress();
    if (!encoder)
        return {};
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int failed = tjCompress2(encoder, pixels.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 85,
                                   TJFLAG_ACCURATEDCT);
    std::string bytes = failed ? std::string() : std::string(reinterpret_cast<char*>(out), size);
    tjFree(out);
    tjDestroy(encoder);
    return bytes;
}

HttpPeerReply jpegReply(int64_t id, int width, int height)
{
    std::string bytes = drawJpeg(id, width, height);
    if (bytes.empty())
        return HttpPeerReply::text("cannot draw the picture", "text/plain", 500);
    return HttpPeerReply::text(std::move(bytes), "image/jpeg");
}

// A gift's still picture: its colour as a disc on a clear square, the disc a
// share `fill` of the square.
std::vector<uint8_t> giftPixels(int64_t id, int side, double fill)
{
    const Rgb colour = colourOf(id);
    std::vector<uint8_t> rgba(size_t(side) * side * 4, 0);
    const double c = side / 2.0, radius = side / 2.0 * fill;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            if (std::hypot(x + 0.5 - c, y + 0.5 - c) > radius)
                continue;
            uint8_t* p = &rgba[(size_t(y) * side + x) * 4];
            const bool core = std::hypot(x + 0.5 - c, y + 0.5 - c) <= radius / 3;
            p[0] = core ? 250 : colour.r;
            p[1] = core ? 235 : colour.g;
            p[2] = core ? 120 : colour.b;
            p[3] = 255;
        }
    return rgba;
}

HttpPeerReply giftPng(int64_t id)
{
    constexpr int kSide = 80;
    const std::vector<uint8_t> rgba = giftPixels(id, kSide, 0.9);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kSide;
    image.height = kSide;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr))
        return HttpPeerReply::text("cannot draw the picture", "text/plain", 500);
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr))
        return HttpPeerReply::text("cannot draw the picture", "text/plain", 500);
    bytes.resize(size);
    return HttpPeerReply::text(std::move(bytes), "image/png");
}

int gifWrite(GifFileType* gif, const GifByteType* data, int length)
{
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size_t(length));
    return length;
}

// A gift's animation: the disc grows and shrinks over four looping frames,
// colour 0 transparent, 1 the gift's colour, 2 its light core.
HttpPeerReply giftGif(int64_t id)
{
    constexpr int kSide = 80;
    constexpr double kFills[] = {0.6, 0.75, 0.9, 0.75};
    std::string bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, gifWrite, &error);
    if (!gif)
        return HttpPeerReply::text("cannot draw the picture", "text/plain", 500);
    const Rgb colour = colourOf(id);
    const GifColorType colours[4] = {{0, 0, 0}, {colour.r, colour.g, colour.b}, {250, 235, 120}, {255, 255, 255}};
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = GifMakeMapObject(4, colours);
    bool ok = map && EGifPutScreenDesc(gif, kSide, kSide, 2, 0, map) != GIF_ERROR;
    // Loop for ever (the NETSCAPE2.0 application block).
    const GifByteType loop[] = {1, 0, 0};
    ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_ERROR
         && EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") != GIF_ERROR
         && EGifPutExtensionBlock(gif, 3, loop) != GIF_ERROR && EGifPutExtensionTrailer(gif) != GIF_ERROR;
    std::vector<GifPixelType> line(kSide);
    for (double fill : kFills) {
        if (!ok)
            break;
        // 0.15 s a frame, colour 0 transparent, each frame replacing the last.
        const GifByteType control[] = {0x09, 15, 0, 0};
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) != GIF_ERROR
             && EGifPutImageDesc(gif, 0, 0, kSide, kSide, false, nullptr) != GIF_ERROR;
        const std::vector<uint8_t> rgba = giftPixels(id, kSide, fill);
        for (int y = 0; ok && y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                const uint8_t* p = &rgba[(size_t(y) * kSide + x) * 4];
                line[x] = p[3] == 0 ? 0 : (p[0] == 250 && p[1] == 235 ? 2 : 1);
            }
            ok = EGifPutLine(gif, line.data(), kSide) != GIF_ERROR;
        }
    }
    if (map)
        GifFreeMapObject(map);
    ok = EGifCloseFile(gif, &error) != GIF_ERROR && ok;
    if (!ok)
        return HttpPeerReply::text("cannot draw the picture", "text/plain", 500);
    return HttpPeerReply::text(std::move(bytes), "image/gif");
}

} // namespace

std::string giftPicturePath()
{
    return "/pic/gift/";
}

std::string bannerPicturePath(int bannerId)
{
    return "/upload/banner/" + std::to_string(bannerId) + ".jpg";
}

void addImageRoutes(HttpPeerRouteTable& table, std::shared_ptr<ServiceWorld> world)
{
    const auto picture = [&table](std::string path, int64_t id, int width, int height) {
        table.push_back({"GET", std::move(path), {}, [id, width, height](const HttpPeerRequest&) {
                             return jpegReply(id, width, height);
                         }});
    };
    // Covers are 750 x 508 on the phone; half that keeps the routes quick.
    for (const auto& room : world->listedRooms())
        if (!room.dpic.empty())
            picture("/pic/hall/" + room.dpic, room.id, 375, 254);
    std::vector<WorldUser> users = world->viewers();
    for (int64_t id : {ServiceWorld::kAccountId, int64_t(2001), int64_t(2002), ServiceWorld::kMicHostId})
        if (auto user = world->user(id))
            users.push_back(*user);
    for (const auto& anchor : world->listedAnchors())
        users.push_back(anchor);
    for (const auto& user : users) {
        if (user.photoNumber <= 0)
            continue;
        const std::string stem = "/pic/avatar/" + std::to_string(user.id) + "_" + std::to_string(user.photoNumber);
        picture(stem + "_200*200.jpg", user.id, 200, 200);
        picture(stem + "_720*720.jpg", user.id, 720, 720);
    }
    // An avatar uploaded while the world runs: "<id>_<photo>_200*200.jpg" or
    // "..._720*720.jpg" under the number the upload named.
    table.push_back({"GET", "/pic/avatar/*", {}, [world](const HttpPeerRequest& r) {
                         int64_t id = 0;
                         int32_t photo = 0;
                         char size[16] = {};
                         const std::string name = r.path.substr(std::string("/pic/avatar/").size());
                         if (std::sscanf(name.c_str(), "%" SCNd64 "_%" SCNd32 "_%15[0-9*].jpg", &id, &photo, size) == 3)
                             if (const std::string side = size; side == "200*200" || side == "720*720")
                                 if (auto bytes = world->uploadedAvatar(id, photo, side == "720*720"))
                                     return HttpPeerReply::text(std::move(*bytes), "image/jpeg");
                         return HttpPeerReply::text("not found", "text/plain", 404);
                     }});
    for (int id : ServiceWorld::bannerIds())
        picture(bannerPicturePath(id), 100000 + id, 750, 240);
    for (const auto& gift : world->gifts()) {
        const int64_t id = gift.id;
        table.push_back({"GET", giftPicturePath() + std::to_string(id) + "_a_t.png", {},
                         [id](const HttpPeerRequest&) { return giftPng(id); }});
        table.push_back({"GET", giftPicturePath() + std::to_string(id) + "_a_p.gif", {},
                         [id](const HttpPeerRequest&) { return giftGif(id); }});
    }
    // Robots have no stored picture: one is drawn for their sex each time.
    table.push_back({"GET", "/userinfo/getuserinfo/rebotvartar.html", {}, [](const HttpPeerRequest& r) {
                         return jpegReply(r.param("sex") == "1" ? 200001 : 200000, 200, 200);
                     }});
}

} // namespace peers
