/*
 * Writes one anchor entry to a keyed archive and reads it back. The two coder methods mirror each
 * other, so a field added to one needs the same key and type in the other.
 */
#include "model/VMHotUserItem.h"

namespace {
// The name must stay equal to what className returns.
const bool registeredVMHotUserItem = (platform::registerClass<VMHotUserItem>("VMHotUserItem"), true);
}

void VMHotUserItem::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    coder.encodeInt64("ID", ID);
    coder.encodeString("picURL", picURL);
    coder.encodeString("name", name);
    coder.encodeInt32("curmic", curmic);
    coder.encodeInt32("curUserNum", curUserNum);
    coder.encodeInt64("hallid", hallid);
    coder.encodeBool("is_recom", is_recom);
}

void VMHotUserItem::initWithCoder(platform::KeyedUnarchiver& coder)
{
    (void)registeredVMHotUserItem;
    ID = coder.decodeInt64("ID");
    picURL = coder.decodeString("picURL");
    name = coder.decodeString("name");
    curmic = coder.decodeInt32("curmic");
    curUserNum = coder.decodeInt32("curUserNum");
    hallid = coder.decodeInt64("hallid");
    is_recom = coder.decodeBool("is_recom");
}
