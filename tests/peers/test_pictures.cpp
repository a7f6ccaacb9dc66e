// The demo world's image host serves pictures a person tells apart: each
// avatar the user's initial on the id's colour, each room cover a gradient
// with its title, each gift its own glyph.
#include "peers/HttpPeer.h"
#include "peers/ServiceRoutes.h"
#include "peers/ServiceWorld.h"
#include "platform/ImageDecoder.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

class ImageHost : public ::testing::Test {
protected:
    void SetUp() override { m_peer.serve(peers::serviceRoutes(m_world)); }

    platform::Image fetch(const std::string& path)
    {
        httplib::Client client("127.0.0.1", m_peer.port());
        const auto reply = client.Get(path);
        EXPECT_TRUE(reply && reply->status == 200) << path;
        if (!reply || reply->status != 200)
            return platform::Image(1, 1);
        const std::vector<uint8_t> bytes(reply->body.begin(), reply->body.end());
        auto frames = platform::ImageDecoder::decodeFrames(bytes);
        EXPECT_FALSE(frames.empty()) << path;
        return frames.empty() ? platform::Image(1, 1) : std::move(frames.front().image);
    }

    // Which pixels are near `r, g, b`, as a mask.
    static std::vector<bool> mask(const platform::Image& picture, int r, int g, int b)
    {
        std::vector<bool> out;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const auto p = picture.pixel(x, y);
                out.push_back(p.a > 128 && std::abs(p.r - r) + std::abs(p.g - g) + std::abs(p.b - b) < 60);
            }
        return out;
    }

    static double share(const std::vector<bool>& a, const std::vector<bool>& b)
    {
        size_t differ = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            differ += a[i] != b[i];
        return a.empty() ? 0 : double(differ) / double(a.size());
    }

    std::shared_ptr<peers::ServiceWorld> m_world = std::make_shared<peers::ServiceWorld>();
    peers::HttpPeer m_peer;
};

TEST_F(ImageHost, AvatarsShowTheUsersInitialOnTheirOwnColour)
{
    // "Ava" and "Bo": the white marks are letters of different shapes, not one disc.
    std::vector<platform::Image> avatars;
    for (const auto& user : m_world->viewers())
        if ((user.name == "Ava" || user.name == "Bo") && user.photoNumber > 0)
            avatars.push_back(fetch("/pic/avatar/" + std::to_string(user.id) + "_" + std::to_string(user.photoNumber)
                                    + "_200*200.jpg"));
    ASSERT_EQ(avatars.size(), 2u);
    const auto a = avatars[0].pixel(5, 5), b = avatars[1].pixel(5, 5);
    EXPECT_GT(std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b), 30) << "one colour for two users";
    const auto markA = mask(avatars[0], 255, 255, 255), markB = mask(avatars[1], 255, 255, 255);
    EXPECT_GT(share(markA, markB), 0.03) << "the two avatars carry the same mark";
}

TEST_F(ImageHost, ACoverIsAGradientThatDiffersFromRoomToRoom)
{
    const auto rooms = m_world->listedRooms();
    ASSERT_GE(rooms.size(), 2u);
    const auto first = fetch("/pic/hall/" + rooms[0].dpic), second = fetch("/pic/hall/" + rooms[1].dpic);
    ASSERT_EQ(first.width(), 375);
    // A blend: one corner is not the other.
    const auto top = first.pixel(3, 3), bottom = first.pixel(first.width() - 4, first.height() - 4);
    EXPECT_GT(std::abs(top.r - bottom.r) + std::abs(top.g - bottom.g) + std::abs(top.b - bottom.b), 60);
    // The titles are written in white across the middle, and differ.
    const auto titleA = mask(first, 255, 255, 255), titleB = mask(second, 255, 255, 255);
    EXPECT_GT(share(titleA, titleB), 0.01);
}

TEST_F(ImageHost, EachGiftHasItsOwnGlyph)
{
    const auto gifts = m_world->gifts();
    ASSERT_GE(gifts.size(), 3u);
    std::vector<std::vector<bool>> glyphs;
    for (size_t i = 0; i < 3; ++i)
        glyphs.push_back(mask(fetch(peers::giftPicturePath() + std::to_string(gifts[i].id) + "_a_t.png"), 250, 235, 120));
    EXPECT_GT(share(glyphs[0], glyphs[1]), 0.03);
    EXPECT_GT(share(glyphs[1], glyphs[2]), 0.03);
    EXPECT_GT(share(glyphs[0], glyphs[2]), 0.03);
}

} // namespace
