// Room events whose handling is still to come: red packets.
#include "room_service/VMRoomWebClientManager.h"

void VMRoomWebClientManager::examineHongBao() {}
