/*
 * Copies the four texts of one order reply into a value; anything but a JSON object gives an item
 * whose texts are all empty.
 */
#include "payment/VMDirectOrderItem.h"

#include "foundation/NSDictionaryWQJson.h"

VMDirectOrderItem VMDirectOrderItem::initWithDic(const nlohmann::json& dic)
{
    VMDirectOrderItem item;
    if (!dic.is_object())
        return item;
    item.applyTime = WQJson::vmvalueForKey(dic, "time");
    item.orderID = WQJson::vmvalueForKey(dic, "order_id");
    item.money = WQJson::vmvalueForKey(dic, "money");
    item.state = WQJson::vmvalueForKey(dic, "status");
    return item;
}
