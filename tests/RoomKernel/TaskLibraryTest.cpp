/*
 * Checks a task queue, and tasks that call a member function later, by posting heap-allocated
 * tasks, running the queue and comparing what they left behind. The queue takes over each posted
 * task, so no test deletes one itself, and a log of both runs and destructions makes that lifetime
 * visible. The log or receiver is declared before the queue, because tasks refer to it and the
 * queue may still delete tasks in its own destructor. The later tests bind arguments to members of
 * a receiver and look at its fields once the queue has run.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "RoomKernel/task/DeleteTask.h"
#include "RoomKernel/task/RunnableMethod.h"
#include "RoomKernel/task/TaskQueue.h"

namespace {

// Records runs and deletions in a shared log, so order and lifetime show.
class LogTask : public Task {
public:
    // Keeps a reference to the caller's log, which must outlive the task since the destructor
    // writes to it as well.
    LogTask(std::vector<std::string>& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    ~LogTask() override { m_log.push_back("~" + m_name); }
    void Run() override { m_log.push_back(m_name); }

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

TEST(TaskQueue, EmptyRunDoesNothing)
{
    TaskQueue queue;
    EXPECT_TRUE(queue.IsEmpty());
    queue.Run();
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(TaskQueue, RunsInOrderAndDeletesEachAfterItsRun)
{
    std::vector<std::string> log;
    TaskQueue queue;
    queue.PostTask(new LogTask(log, "a"));
    // A null task between two real ones must neither end the run nor hold back "b".
    queue.PostTask(nullptr);
    queue.PostTask(new LogTask(log, "b"));
    queue.Run();
    // "~a" standing before "b" shows that a task is deleted right after its own run, not when the
    // whole batch is done.
    EXPECT_EQ(log, (std::vector<std::string> { "a", "~a", "b", "~b" }));
    EXPECT_TRUE(queue.IsEmpty());
}

// A task that posts another one into the queue running it.
class PostingTask : public Task {
public:
    PostingTask(TaskQueue& queue, std::vector<std::string>& log) : m_queue(queue), m_log(log) {}
    void Run() override
    {
        m_log.push_back("poster");
        // Runs while the queue is still inside Run, so the queue has to accept a post in the
        // middle of its own pass.
        m_queue.PostTask(new LogTask(m_log, "posted"));
    }

private:
    TaskQueue& m_queue;
    std::vector<std::string>& m_log;
};

TEST(TaskQueue, TaskPostedByRunningTaskRunsOnNextRun)
{
    std::vector<std::string> log;
    TaskQueue queue;
    queue.PostTask(new PostingTask(queue, log));
    queue.PostTask(new LogTask(log, "after"));
    queue.Run();
    // "after" was posted before the run and belongs to this pass; "posted" came during it and is
    // left for the next, so a task that keeps reposting itself cannot hold Run forever. The poster
    // logs no deletion because its class has no logging destructor.
    EXPECT_EQ(log, (std::vector<std::string> { "poster", "after", "~after" }));
    EXPECT_FALSE(queue.IsEmpty());
    log.clear();
    queue.Run();
    EXPECT_EQ(log, (std::vector<std::string> { "posted", "~posted" }));
}

TEST(TaskQueue, DestroyingQueueDeletesPendingTasksWithoutRunningThem)
{
    std::vector<std::string> log;
    {
        // The inner scope destroys the queue while the log is still alive to receive the "~"
        // entries.
        TaskQueue queue;
        queue.PostTask(new LogTask(log, "a"));
        queue.PostTask(new LogTask(log, "b"));
        // A buffer handed to a DeleteTask is freed with it even unrun (the
        // leak checker of the sanitizer build sees a leak otherwise).
        queue.PostTask(new DeleteTask<uint8_t>(new uint8_t[64]));
    }
    // No plain "a" or "b" appears, so nothing ran, and the deletions follow posting order.
    EXPECT_EQ(log, (std::vector<std::string> { "~a", "~b" }));
}

TEST(TaskQueue, QueueIsItselfATask)
{
    std::vector<std::string> log;
    TaskQueue queue;
    queue.PostTask(new LogTask(log, "a"));
    // Calling through the base reference takes the virtual Run, which is what lets one queue be
    // posted into another.
    Task& asTask = queue;
    asTask.Run();
    EXPECT_EQ(log, (std::vector<std::string> { "a", "~a" }));
}

// The three shapes the kernel posts: (const int32&, bytes, uint16),
// (bytes, uint16) and () on an interface whose member is virtual.
class Receiver {
public:
    virtual ~Receiver() = default;
    void OnRoomData(const int32_t& aiRoomId, uint8_t* apData, uint16_t aiLen)
    {
        m_roomId = aiRoomId;
        // Kept for comparison only: the referenced integer lives in the task and is gone once the
        // queue has deleted it, so this pointer must not be read through after the run.
        m_roomIdAddress = &aiRoomId;
        // The length bounds the copy, so the bytes need no terminator, and the text stays valid
        // after the buffer is freed.
        m_text.assign(reinterpret_cast<char*>(apData), aiLen);
    }
    void OnPushData(uint8_t* apData, uint16_t aiLen) { m_text.assign(reinterpret_cast<char*>(apData), aiLen); }
    virtual void OnConnetAborted() { m_log.push_back("base"); }
    // The account kernel's shapes: one argument, and a received datagram
    // with its sender (address, port, bytes, count).
    void OnOne(const std::string& astrText) { m_log.push_back(astrText); }
    void OnDatagram(uint32_t aiAddress, uint16_t awPort, char* apData, uint16_t awLen)
    {
        m_log.push_back(std::to_string(aiAddress) + ":" + std::to_string(awPort));
        m_text.assign(apData, awLen);
    }

    int32_t m_roomId = 0;
    const int32_t* m_roomIdAddress = nullptr;
    std::string m_text;
    std::vector<std::string> m_log;
};

class DerivedReceiver : public Receiver {
public:
    void OnConnetAborted() override { m_log.push_back("derived"); }
};

TEST(RunnableMethod, CallsMemberWithStoredArguments)
{
    Receiver receiver;
    uint8_t data[] = { 'h', 'e', 'l', 'l', 'o' };
    int32_t roomId = 1234;
    auto* pTask = ScopedRunnableMethodFactory<Receiver>::NewRunnableMethod(&receiver, &Receiver::OnRoomData, roomId,
                                                                           &data[0], uint16_t(5));
    roomId = 0;  // the task keeps its own copy
    TaskQueue queue;
    queue.PostTask(pTask);
    queue.PostTask(ScopedRunnableMethodFactory<Receiver>::NewRunnableMethod(&receiver, &Receiver::OnPushData,
                                                                            &data[1], uint16_t(3)));
    queue.Run();
    // Both tasks ran on the same receiver. The first stored 1234 and "hello"; the second left the
    // id alone and replaced the text with three bytes from data[1], "ell".
    EXPECT_EQ(receiver.m_roomId, 1234);
    // The reference parameter was bound to the task's copy and not to the caller's variable, which
    // had already been set to 0.
    EXPECT_NE(receiver.m_roomIdAddress, &roomId);
    EXPECT_EQ(receiver.m_text, "ell");
}

TEST(RunnableMethod, OneAndFourArgumentsReachTheMember)
{
    Receiver receiver;
    char data[] = "datagram";
    std::string text = "one";
    TaskQueue queue;
    queue.PostTask(ScopedRunnableMethodFactory<Receiver>::NewRunnableMethod(&receiver, &Receiver::OnOne, text));
    queue.PostTask(ScopedRunnableMethodFactory<Receiver>::NewRunnableMethod(&receiver, &Receiver::OnDatagram,
                                                                            uint32_t(0x0100007F), uint16_t(8007),
                                                                            &data[0], uint16_t(4)));
    text = "changed";   // the task holds its own copy
    queue.Run();
    // 0x0100007F is 16777216 + 127 = 16777343, so the address arrives as the plain number, with no
    // byte swapped on the way.
    EXPECT_EQ(receiver.m_log, (std::vector<std::string> { "one", "16777343:8007" }));
    // Four bytes of "datagram" were announced, so only "data" is taken.
    EXPECT_EQ(receiver.m_text, "data");
}

TEST(RunnableMethod, VirtualMemberGoesThroughTheObjectsTable)
{
    DerivedReceiver receiver;
    // Both the object pointer and the member pointer name the base class; a call through a pointer
    // to a virtual member still picks the override of the actual object.
    Receiver* pBase = &receiver;
    TaskQueue queue;
    queue.PostTask(ScopedRunnableMethodFactory<Receiver>::NewRunnableMethod(pBase, &Receiver::OnConnetAborted));
    queue.Run();
    EXPECT_EQ(receiver.m_log, (std::vector<std::string> { "derived" }));
}

// Covers a member without arguments and one with them. Calling either on a null object would crash
// the test, so reaching the end with an empty queue is the result wanted.
TEST(RunnableMethod, NullObjectDoesNothing)
{
    TaskQueue queue;
    queue.PostTask(ScopedRunnableMethodFactory<Receiver>::NewRunnableMethod(nullptr, &Receiver::OnConnetAborted));
    queue.PostTask(ScopedRunnableMethodFactory<Receiver>::NewRunnableMethod(nullptr, &Receiver::OnPushData,
                                                                            static_cast<uint8_t*>(nullptr),
                                                                            uint16_t(0)));
    queue.Run();
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(RunnableMethod, ReceiveHandOffWithDeleteTaskFreesBufferAfterUse)
{
    // The kernel's receive path: a copied buffer, a task that reads it, then a
    // task that frees it.
    Receiver receiver;
    // Allocated with new[] and owned by no one until the DeleteTask below takes it; the task that
    // reads it only borrows the pointer.
    auto* pCopy = new uint8_t[3] { 'a', 'b', 'c' };
    TaskQueue queue;
    queue.PostTask(ScopedRunnableMethodFactory<Receiver>::NewRunnableMethod(&receiver, &Receiver::OnPushData, pCopy,
                                                                            uint16_t(3)));
    // Must be posted after the reading task: the queue runs in posting order, and the other way
    // round OnPushData would copy from freed memory.
    queue.PostTask(new DeleteTask<uint8_t>(pCopy));
    queue.Run();
    EXPECT_EQ(receiver.m_text, "abc");
}

} // namespace
