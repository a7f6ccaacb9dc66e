// One daily task of the logged-in user as the task service lists it. The task
// web client makes and updates the items on the thread that handles its
// replies; the room service reads task 1 after a room login. No lock.
#pragma once

#include <cstdint>
#include <string>

class VMTaskItem {
public:
    VMTaskItem() = default;
    // initWithTaskId:taskName:taskMoney:taskPageId:taskFinish:taskAward:
    VMTaskItem(int32_t taskId, std::string taskName, int32_t taskMoney, int32_t taskPageId, int32_t taskFinish,
               int32_t taskAward);

    // Set to 1 when a report of the task, or a claim of its reward, succeeds.
    void updateTaskFinish(int32_t finish) { taskFinish = finish; }
    void updateTaskAward(int32_t award) { taskAward = award; }

    bool isFinished() const { return taskFinish == 1; }

    int32_t taskId = 0;      // "taskid"; 1 is entering a room, 2 binding the phone
    int32_t taskMoney = 0;   // "bonus"
    int32_t taskPageId = 0;  // "pageid"
    int32_t taskFinish = 0;  // "finish"; 1 finished
    int32_t taskAward = 0;   // "isaward"; 1 reward taken
    std::string taskName;    // "name"
};
