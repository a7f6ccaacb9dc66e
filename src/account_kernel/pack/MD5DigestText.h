// The account kernel's digest text: the MD5 (RFC 1321) of some bytes as 32
// lower-case hexadecimal characters and a terminating zero. Keeps no state;
// any thread.
#pragma once

#include <cstddef>

enum { MD5_DIGEST_TEXT_SIZE = 33 };

void MD5DigestText(const void* apData, size_t aiLen, char (&aszOut)[MD5_DIGEST_TEXT_SIZE]);
