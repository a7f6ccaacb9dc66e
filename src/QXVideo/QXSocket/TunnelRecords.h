// The plain records inside relay tunnel frames (little-endian fields; an IPv4
// address is its network-order value in the low 4 bytes of an 8-byte field).
// Builders and readers only; every reader checks each length against the
// record before it reads the field. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cohost::TunnelRecords {

using Bytes = std::vector<uint8_t>;

// 01 00 | local address (8) | 00 00
Bytes Register(uint32_t aulLocalAddress);
// 1 when byte 1 is 01 and the address and port are there.
bool ReadRegisterReply(const uint8_t* apRecord, int aiLen, uint32_t& aulAddress, uint16_t& ausPort);

// 03 | address (8) | port | length | data
Bytes DatagramToAddress(uint32_t aulAddress, uint16_t ausPort, const void* apData, int aiLen);
// 06 | 8 zeros | port | name length | name | length | data
Bytes DatagramToHost(const std::string& astrHost, uint16_t ausPort, const void* apData, int aiLen);
// any byte | source address (8) | port | length | data. False when the record
// is shorter than its header or than the data length it names.
bool ReadDatagram(const uint8_t* apRecord, int aiLen, uint32_t& aulAddress, uint16_t& ausPort,
                  const uint8_t*& apData, int& aiDataLen);

// 01 01 | address (8) | port, or 01 01 | 8 zeros | port | name length | name
Bytes StreamConnect(const std::string& astrHost, uint16_t ausPort);
bool IsStreamConnectReply(const uint8_t* apRecord, int aiLen);

} // namespace cohost::TunnelRecords
