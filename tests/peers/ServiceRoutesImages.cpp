// The demo world's image host: a JPEG picture for each room, each user's two
// avatar sizes and each banner, drawn on request from the thing's id (one
// colour per id, a light disc in the middle), so a client shows a picture a
// test can tell apart from a placeholder and from another entry's picture.
#include "peers/ServiceRoutes.h"

#include <turbojpeg.h>

#include <cmath>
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

} // namespace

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
    for (int id : ServiceWorld::bannerIds())
        picture(bannerPicturePath(id), 100000 + id, 750, 240);
    // Robots have no stored picture: one is drawn for their sex each time.
    table.push_back({"GET", "/userinfo/getuserinfo/rebotvartar.html", {}, [](const HttpPeerRequest& r) {
                         return jpegReply(r.param("sex") == "1" ? 200001 : 200000, 200, 200);
                     }});
}

} // namespace peers
