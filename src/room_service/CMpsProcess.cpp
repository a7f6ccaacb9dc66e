/*
 * Turns a pushed text into an optional string, decoded as UTF-8, GB18030 or GBK by its type byte,
 * and gives it to the default web client if there is one.
 */
#include "room_service/CMpsProcess.h"

#include "foundation/VMUitily.h"
#include "room_service/VMRoomWebClientManager.h"

void CMpsProcess::OnMpsNotify(uint8_t abyTextType, const char* apText)
{
    auto client = VMRoomWebClientManager::defaultWebClient();
    if (!client)
        return;
    std::optional<std::string> text;
    auto& uitily = VMUitily::defaultUitily();
    switch (abyTextType) {
    case TEXT_UTF8: text = uitily.exchangeStringEncodingType(apText, "UTF-8"); break;
    case TEXT_GB18030: text = uitily.exchangeStringEncodingType(apText, "GB18030"); break;
    case TEXT_GBK: text = uitily.exchangeStringEncodingType(apText, "GBK"); break;
    default: break;
    }
    // A type outside the three cases still gets here, with text left as nullopt.
    client->OnMpsNotifyWithData(text);
}
