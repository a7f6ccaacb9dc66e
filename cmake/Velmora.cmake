# Helpers shared by the subsystem folders.
#
# velmora_library(NAME [DEPS lib...])
#   One static library from every .cpp/.c under the current folder. Headers are
#   included from src/ ("platform/MainLoop.h", "RoomKernel/NetSocket/...").
# velmora_test(NAME LABEL label [SOURCES f...] [DEPS lib...] [TIMEOUT seconds])
#   One GoogleTest program; without SOURCES it takes every .cpp of the folder.
#   Cases are registered with CTest under the given label, each failing after
#   TIMEOUT seconds (60 by default: a hanging case fails, not the whole run).

# Subsystem folders under src/ and tests/, in the order they may depend on each
# other. A folder joins the build when it has a CMakeLists.txt.
set(VELMORA_SUBSYSTEMS
  platform
  RoomKernel
  account_kernel
  foundation
  model
  room_service
  web_api
  karaoke
  QXVideo
  ChatRoomVideoP2P
  media_service
  account_service
  app
  live_room
  home
  user_center
  payment
)

set(VELMORA_SRC_DIR "${CMAKE_SOURCE_DIR}/src")
set(VELMORA_RESOURCES_DIR "${CMAKE_SOURCE_DIR}/resources")
set(VELMORA_FIXTURES_DIR "${CMAKE_SOURCE_DIR}/tests/fixtures")

function(velmora_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC "${VELMORA_SRC_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
endfunction()

function(velmora_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  # Programs by label, so that a tree can build the tests of some labels only
  # (the ThreadSanitizer run of scripts/test.sh).
  set_property(GLOBAL APPEND PROPERTY VELMORA_TESTS_${ARG_LABEL} ${name})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests" "${VELMORA_SRC_DIR}")
  target_compile_definitions(${name} PRIVATE
    VELMORA_FIXTURES_DIR="${VELMORA_FIXTURES_DIR}"
    VELMORA_RESOURCES_DIR="${VELMORA_RESOURCES_DIR}"
    VELMORA_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT ${ARG_TIMEOUT})
endfunction()
