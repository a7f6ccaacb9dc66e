# The account kernel's decoders of outside bytes. A socket read takes at most
# 10240 bytes, so no input is longer.
velmora_fuzzer(account_frame SOURCES AccountDatagramFuzzer.cpp DEPS account_kernel MAX_LEN 10240)
velmora_fuzzer(account_datagram SOURCES AccountDatagramFuzzer.cpp DEPS account_kernel MAX_LEN 10240)
velmora_fuzzer(account_cipher SOURCES AccountDatagramFuzzer.cpp DEPS account_kernel MAX_LEN 10240)
if(TARGET account_frame_fuzzer)
  target_compile_definitions(account_frame_fuzzer PRIVATE ACCOUNT_FUZZ_FRAME)
  target_compile_definitions(account_cipher_fuzzer PRIVATE ACCOUNT_FUZZ_CIPHER)
endif()

# One target per reply record: redirect (1), login result (103 to 105), status
# change (401), keep-alive answer (501), user values (604), user information
# (606), stored rooms (802), stored room (901), profile change (902).
foreach(reply IN ITEMS redirect:STRU_OREDIRECT_RS login:STRU_OLOGIN_RS status:STRU_OUSER_STATE
                       keep_alive:STRU_OKEEP_ALIVE_RS values:STRU_OUSER_VALUE_RS info:STRU_OUSER_INFO_RS
                       rooms:STRU_OSTORE_ROOM_LIST_RS store_room:STRU_OSTORE_ROOM profile:STRU_OCHG_USER_INFO_RS)
  string(REPLACE ":" ";" parts "${reply}")
  list(GET parts 0 name)
  list(GET parts 1 record)
  velmora_fuzzer(account_reply_${name} SOURCES AccountReplyFuzzer.cpp DEPS account_kernel MAX_LEN 10240)
  if(TARGET account_reply_${name}_fuzzer)
    target_compile_definitions(account_reply_${name}_fuzzer PRIVATE ACCOUNT_REPLY_RECORD=${record})
  endif()
endforeach()

# The account web service's answers, the Weibo account's XML and the account
# kernel's decoded records as its process hands them on; the first byte picks
# the reader. Answers are a few kilobytes.
velmora_fuzzer(account_web SOURCES AccountWebFuzzer.cpp DEPS account_service MAX_LEN 16384)
