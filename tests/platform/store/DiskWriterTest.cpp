// The disk writer's count of the main thread's waits for it: a flush there
// that finds its file's copy still on its way is one; a flush with nothing
// on its way, or one on another thread, is none.
#include "platform/DiskWriter.h"
#include "platform/Files.h"
#include "platform/MainLoop.h"

#include "StoreTestSupport.h"

#include <chrono>
#include <thread>

using namespace platform;

TEST(DiskWriter, AFlushIsCountedAsAWaitOnlyOnTheMainThreadAndOnlyWhenItWaits)
{
    storetest::TempDir dir;
    MainLoop::main().bindToCurrentThread();
    auto& writer = DiskWriter::shared();
    const uint64_t before = writer.waitsOnMainThread();
    const auto elsewhere = dir / "elsewhere.bin";
    {
        storetest::HeldDisk disk({elsewhere});
        EXPECT_TRUE(writer.flush(elsewhere));
        EXPECT_EQ(writer.waitsOnMainThread(), before) << "nothing was on its way";
        writer.write(elsewhere, {1, 2, 3});
        ASSERT_TRUE(disk.waitForSyncs(1));
        std::thread other([&] { EXPECT_TRUE(writer.flush(elsewhere)); });
        disk.release();
        other.join();
        EXPECT_EQ(writer.waitsOnMainThread(), before) << "another thread's wait";
    }
    const auto here = dir / "here.bin";
    const uint64_t held = writer.waitsOnMainThread();
    storetest::HeldDisk disk({here});
    writer.write(here, {4, 5});
    ASSERT_TRUE(disk.waitForSyncs(1));
    // Let go once the main thread is counted as waiting (bounded, so that a
    // flush that is never counted still ends the test).
    std::thread releaser([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (writer.waitsOnMainThread() == held && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        disk.release();
    });
    EXPECT_TRUE(writer.flush(here));
    releaser.join();
    EXPECT_EQ(writer.waitsOnMainThread(), held + 1);
    EXPECT_EQ(files::read(here), (std::vector<uint8_t>{4, 5}));
}
