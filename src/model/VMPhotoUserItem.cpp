/*
 * Puts a praise-reply user into its empty state, then fills in the identity values that the
 * four-argument constructor receives.
 */
#include "model/VMPhotoUserItem.h"

VMPhotoUserItem::VMPhotoUserItem(std::string spaceUid, std::string spaceNick, std::string spaceAcatar, bool isSpace)
{
    // Has to run before the assignments, because it clears the same four fields.
    initdata();
    space_uid = std::move(spaceUid);
    space_nick = std::move(spaceNick);
    space_acatar = std::move(spaceAcatar);
    isspace = isSpace;
}

void VMPhotoUserItem::initdata()
{
    space_uid.clear();
    space_nick.clear();
    space_acatar.clear();
    isspace = false;
    rose_amount.clear();
    photoArray.clear();
    photoArray.reserve(10);
    space_rid.clear();
    space_signature.clear();
    space_user_type = 0;
    space_pnum.clear();
    space_fans.clear();
    isfollow = false;
    isPraised = false;
}
