/*
 * Lists the fields of each request record in wire order for the serializer, and fills the login's
 * repeated device identifier. The position of user id and session differs between records, so one
 * coder cannot stand in for another.
 */
#include "account_kernel/records/AccountRequests.h"

void STRU_OLOGIN_RQ::SetDeviceId(const char* apText)
{
    OCopyText(szDeviceId, apText);
    // Code sends the copies as separate fields, so setting szDeviceId alone would leave them out
    // of step.
    for (auto& copy : aszDeviceIdCopies) OCopyText(copy, apText);
}

void STRU_OLOGIN_RQ::Code(OPackSerializer& s)
{
    s.Number(wMsgId);
    s.Text(szUserName);
    s.Number(byVersion);
    s.Text(szPassword);
    s.Text(szDeviceId);
    s.Text(szClientVersion);
    // byVersion has already been coded above, so these branches follow the record's own version:
    // 21 includes the three fields but not the product number, 34 includes all four.
    if (byVersion > 20) {
        s.Text(szReserved);
        s.Text(szChannel);
        s.Number(byGuest);
    }
    if (byVersion > 21) s.Number(dwProductNum);
    for (auto& copy : aszDeviceIdCopies) s.Text(copy);
}

void STRU_OKEEP_ALIVE_RQ::Code(OPackSerializer& s)
{
    s.Number(wMsgId);
    s.Number(i64UserId);
    s.Number(dwSession);
}

void STRU_OGET_USER_VALUE_RQ::Code(OPackSerializer& s)
{
    s.Number(wMsgId);
    s.Number(byServiceType);
    s.Number(i64UserId);
    s.Number(dwSession);
}

void STRU_OGET_USER_INFO_RQ::Code(OPackSerializer& s)
{
    s.Number(wMsgId);
    s.Number(i64UserId);
    s.Number(dwSession);
}

void STRU_OGET_STORE_ROOM_RQ::Code(OPackSerializer& s)
{
    s.Number(wMsgId);
    s.Number(dwSession);
    s.Number(i64UserId);
}

void STRU_OUSER_INFO_ITEM::Code(OPackSerializer& s)
{
    s.Number(byType);
    s.Text(szValue);
}

void STRU_OCHG_USER_INFO_RQ::Code(OPackSerializer& s)
{
    s.Number(wMsgId);
    s.Number(i64UserId);
    s.Number(dwSession);
    s.List(byItemCount, vecItems);
    // Comes after the variable-length list, so its offset depends on the items.
    s.Number(byTrailing);
}

void STRU_OUSER_STATE::Code(OPackSerializer& s)
{
    s.Number(wMsgId);
    s.Number(i64UserId);
    s.Number(byState);
    s.Number(byNewState);
    s.Number(dwSession);
}

// Used for the request and its reply alike; byOperation tells them apart.
void STRU_OSTORE_ROOM::Code(OPackSerializer& s)
{
    s.Number(wMsgId);
    s.Number(dwSession);
    s.Number(i64UserId);
    s.Number(byOperation);
    s.Number(dwRoomId);
    s.Text(szRoomName);
}
