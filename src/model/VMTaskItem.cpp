/*
 * Fills a task from the given values, moving the name in; the initialisers follow the order in
 * which the class declares its fields.
 */
#include "model/VMTaskItem.h"

VMTaskItem::VMTaskItem(int32_t taskId, std::string taskName, int32_t taskMoney, int32_t taskPageId,
                       int32_t taskFinish, int32_t taskAward)
    : taskId(taskId)
    , taskMoney(taskMoney)
    , taskPageId(taskPageId)
    , taskFinish(taskFinish)
    , taskAward(taskAward)
    , taskName(std::move(taskName))
{
}
