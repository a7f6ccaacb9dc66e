// Fuzz target of one account reply record's decoder (ACCOUNT_REPLY_RECORD
// names the record): arbitrary bytes as the data of a received pack. The
// decoded record is packed again into the kernel's 1025-byte send buffer,
// which must never be overrun. Built in the fuzz build (VELMORA_FUZZ) and run
// by scripts/fuzz.sh.
#include <cstdint>
#include <vector>

#include "account_kernel/records/AccountReplies.h"
#include "account_kernel/records/AccountRequests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 20000) return 0;
    ACCOUNT_REPLY_RECORD record;
    OUnpackRecordFrom(record, data, int32_t(size));
    std::vector<uint8_t> buffer(1025);
    if (OPackRecordInto(record, buffer.data(), int32_t(buffer.size())) > 1025) __builtin_trap();
    return 0;
}
