/*
 * Lists the fields of each reply record once, in wire order, and hands them to the serializer. The
 * order of the calls is the wire format, so moving, adding or dropping one changes what the other
 * end must send.
 */
#include "account_kernel/records/AccountReplies.h"

void STRU_OREDIRECT_RS::Code(OPackSerializer& s)
{
    s.Number(wMsgId);
    s.Number(i64UserId);
    s.Number(byReserved);
    // Copied as raw bytes, so the address keeps its network order instead of being treated as a
    // number.
    s.Raw(aServerIp, sizeof(aServerIp));
    s.Number(wServerPort);
}

void STRU_OLOGIN_RS::Code(OPackSerializer& s)
{
    // Three message ids share this layout; the coded id tells which one arrived.
    s.Number(wMsgId);
    s.Number(byReserved);
    s.Number(byResult);
    s.Number(i64UserId);
    s.Number(dwSession);
    s.Text(szFailReason);
    s.Number(byNewUser);
    s.Number(byReserved2);
    s.Text(szToken);
}

void STRU_OKEEP_ALIVE_RS::Code(OPackSerializer& s)
{
    s.Number(wMsgId);
}

// One plus one plus four bytes make the item's MIN_WIRE_SIZE of 6, which must follow any change
// here.
void STRU_OUSER_VALUE_ITEM::Code(OPackSerializer& s)
{
    s.Number(byServiceType);
    s.Number(byLevel);
    s.Number(dwGrowValue);
}

void STRU_OUSER_VALUE_RS::Code(OPackSerializer& s)
{
    s.Number(wMsgId);
    s.Number(i64UserId);
    s.Number(dwValueSum);
    s.List(wCount, vecEntries);
}

void STRU_OUSER_INFO_RS::Code(OPackSerializer& s)
{
    s.Number(wMsgId);
    s.Number(i64UserId);
    s.Text(szNickName);
    s.Number(wPhotoNum);
    s.Number(bySex);
    s.Number(dwOnlineTime);
    s.Number(wBirthYear);
    s.Number(byBirthMonth);
    s.Number(byBirthDay);
    s.Number(byCountry);
    s.Text(szProvince);
    s.Text(szCity);
    s.Text(szIntro);
    s.Text(szMood);
    s.Text(szBloodType);
}

void STRU_OSTORE_ROOM_ITEM::Code(OPackSerializer& s)
{
    s.Text(szRoomName);
    s.Number(dwRoomId);
}

void STRU_OSTORE_ROOM_LIST_RS::Code(OPackSerializer& s)
{
    s.Number(wMsgId);
    s.Number(byResult);
    // The count field is passed with its vector; here it is one byte wide, in record 604 two.
    s.List(byCount, vecRooms);
}

void STRU_OCHG_USER_INFO_RS::Code(OPackSerializer& s)
{
    s.Number(wMsgId);
    s.Number(i64UserId);
    s.Number(byResult);
    s.Number(byOption);
}
