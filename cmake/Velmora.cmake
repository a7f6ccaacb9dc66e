# Helpers shared by the subsystem folders.
#
# velmora_library(NAME [DEPS lib...] [EXCLUDE regex...])
#   One static library from every .cpp/.c under the current folder, less the
#   files whose path matches an EXCLUDE pattern (a part built as a library of
#   its own). Headers are included from src/ ("platform/MainLoop.h",
#   "RoomKernel/NetSocket/...").
# velmora_test(NAME LABEL label [SOURCES f...] [DEPS lib...] [TIMEOUT seconds]
#              [CASE_PER_PROCESS])
#   One GoogleTest program; without SOURCES it takes every .cpp of the folder.
#   Cases are registered with CTest under the given label, each failing after
#   TIMEOUT seconds (60 by default: a hanging case fails, not the whole run).
#
# Both share precompiled headers: the standard library for every library
# (nlohmann-json too for those built on the model), GoogleTest on top for every
# test program. Each set is compiled once per tree (the velmora_pch_* targets)
# and reused by every target, which saves much of what a small machine spends
# parsing those headers again in each file, where files are not batched
# (VELMORA_PCH=ON).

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
  app_kit
  karaoke_screens
  live_room
  home
  user_center
  payment
  app
)

# The screen libraries: each stands on app_kit and the services, never on the
# app shell nor on another screen library (a screen opens another piece's
# screen through an opener its own library declares). The karaoke library
# itself (the singing engine and the player) holds no screen: it sits below
# media_service, and its song list is karaoke_screens, a folder of its own.
set(VELMORA_SCREEN_LIBRARIES live_room home user_center payment karaoke_screens)

set(VELMORA_SRC_DIR "${CMAKE_SOURCE_DIR}/src")
set(VELMORA_RESOURCES_DIR "${CMAKE_SOURCE_DIR}/resources")
set(VELMORA_FIXTURES_DIR "${CMAKE_SOURCE_DIR}/tests/fixtures")

# Off by default: a ccache hit on a file built with a precompiled header
# re-reads the whole header image (over 100 MB in the sanitizer trees), which
# costs more than it saves in a warm tree. Over batched files (CI's cold
# build) it saved 2 % of a two-core build (1,157 s against 1,181 s), so CI
# leaves it off too.
option(VELMORA_PCH "Precompile the heavy headers shared by the libraries and tests" OFF)
# C++ headers only: a C file of a library is compiled without them.
function(velmora_pch_list out)
  set(_list "")
  foreach(header IN LISTS ARGN)
    list(APPEND _list "$<$<COMPILE_LANGUAGE:CXX>:<${header}$<ANGLE-R>>")
  endforeach()
  set(${out} "${_list}" PARENT_SCOPE)
endfunction()
velmora_pch_list(VELMORA_PCH_HEADERS
  algorithm atomic chrono cstdint cstring functional map memory mutex optional
  set sstream string string_view unordered_map utility vector)
velmora_pch_list(VELMORA_PCH_JSON_HEADERS nlohmann/json.hpp)
velmora_pch_list(VELMORA_PCH_TEST_HEADERS gtest/gtest.h gmock/gmock.h)

if(VELMORA_PCH)
  # Each header set is compiled in a target of its own, because a precompiled
  # header is only valid for code built with the same flags (position-
  # independent code differs between libraries and programs) and the same
  # macros that the headers test. glib's and SDL's flags bring _REENTRANT to
  # some targets only; it changes nothing beside _GNU_SOURCE, so every target
  # that shares the headers gets it.
  #   library  the standard headers, for every library;
  #   json     the same and nlohmann-json, for the libraries built on the
  #            model, nearly all of whose files include it (in the others it
  #            would cost more than it saves: GCC finishes every template a
  #            precompiled header left pending, used or not);
  #   test     the standard headers and GoogleTest, for every test program.
  set(_pch_dir "${CMAKE_BINARY_DIR}/velmora_pch")
  file(CONFIGURE OUTPUT "${_pch_dir}/library.cpp" CONTENT "// Holds precompiled headers.\n")
  file(CONFIGURE OUTPUT "${_pch_dir}/test.cpp" CONTENT "int main() { return 0; }\n")
  add_library(velmora_pch_library STATIC "${_pch_dir}/library.cpp")
  target_precompile_headers(velmora_pch_library PRIVATE ${VELMORA_PCH_HEADERS})
  add_library(velmora_pch_json STATIC "${_pch_dir}/library.cpp")
  target_link_libraries(velmora_pch_json PRIVATE nlohmann_json::nlohmann_json)
  target_precompile_headers(velmora_pch_json PRIVATE ${VELMORA_PCH_HEADERS} ${VELMORA_PCH_JSON_HEADERS})
  set(_pch_targets velmora_pch_library velmora_pch_json)
  if(NOT VELMORA_FUZZ)
    add_executable(velmora_pch_test "${_pch_dir}/test.cpp")
    target_link_libraries(velmora_pch_test PRIVATE GTest::gmock GTest::gtest)
    target_precompile_headers(velmora_pch_test PRIVATE ${VELMORA_PCH_HEADERS} ${VELMORA_PCH_TEST_HEADERS})
    list(APPEND _pch_targets velmora_pch_test)
  endif()
  foreach(holder IN LISTS _pch_targets)
    target_compile_definitions(${holder} PRIVATE _REENTRANT)
  endforeach()
endif()

# Gives a target the precompiled headers of velmora_pch_KIND (library, json
# or test).
function(velmora_use_pch target kind)
  if(VELMORA_PCH AND TARGET velmora_pch_${kind})
    target_precompile_headers(${target} REUSE_FROM velmora_pch_${kind})
    target_compile_definitions(${target} PRIVATE _REENTRANT)
  endif()
endfunction()

# VELMORA_UNITY=ON (the main job's tree and CI's): the files of each library
# and program are compiled in batches of eight, one compiler run per batch.
# Most of a file's compile time goes to parsing the same standard, JSON and
# kit headers; a batch parses them once. A developer's tree keeps it off, where
# changing one file would recompile its whole batch. Every file of a batch
# shares one translation unit, so names in anonymous namespaces must differ
# across a library's files.
# VELMORA_UNITY_BATCH=0 puts each library in one batch: a check that no two
# of its files' local names collide, whichever batches they later fall in.
option(VELMORA_UNITY "Compile each library's files in batches" OFF)
set(VELMORA_UNITY_BATCH 8 CACHE STRING "Files per batch of a unity build (0: the whole library)")
if(VELMORA_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${VELMORA_UNITY_BATCH})
  # GCC warns when a class defined outside the file it compiles holds a type
  # of an anonymous namespace; a batch includes each of its files into a file
  # of its own, so a test's fixture that is sound alone warns when batched.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
endif()

# VELMORA_PRUNE_OBJECTS=ON (a one-off CI tree): each library and test program
# removes its object files once its archive or program is made, so the tree
# never holds every object beside every program.
option(VELMORA_PRUNE_OBJECTS "Remove each target's objects once it is built" OFF)
function(velmora_prune_objects target)
  if(VELMORA_PRUNE_OBJECTS)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E rm -f "$<TARGET_OBJECTS:${target}>"
      COMMAND_EXPAND_LISTS VERBATIM)
  endif()
endfunction()

function(velmora_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  # Patterns meet the path below src/ only: a checkout whose own path holds a
  # folder of the same name (a worktree called "screens") must not lose them all.
  set(_kept "")
  foreach(source IN LISTS _sources)
    file(RELATIVE_PATH _rel "${VELMORA_SRC_DIR}" "${source}")
    set(_drop FALSE)
    foreach(pattern IN LISTS ARG_EXCLUDE)
      if("/${_rel}" MATCHES "${pattern}")
        set(_drop TRUE)
      endif()
    endforeach()
    if(NOT _drop)
      list(APPEND _kept "${source}")
    endif()
  endforeach()
  set(_sources ${_kept})
  add_library(${name} STATIC ${_sources})
  velmora_prune_objects(${name})
  target_include_directories(${name} PUBLIC "${VELMORA_SRC_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  if("model" IN_LIST ARG_DEPS OR name STREQUAL "model")
    velmora_use_pch(${name} json)
  else()
    velmora_use_pch(${name} library)
  endif()
endfunction()

# VELMORA_CASES_PER_PROCESS=N (CI on a machine of few cores): each test
# program runs as shards of about N cases, one process each, instead of one
# process per case. A sanitized test process spends about a second starting
# (two hundred shared libraries, the sanitizer's globals) and ending (the leak
# scan); sharing processes took the tests' CPU from about 5,950 s to 1,160 s. 0 keeps a process, and
# a CTest test, per case, which names the failing case and isolates it. A
# program whose cases each need a fresh process (a singleton's first use, work
# a case leaves posted to the main loop) says CASE_PER_PROCESS.
set(VELMORA_CASES_PER_PROCESS 0 CACHE STRING "Test cases per test process (0: one process per case)")

# VELMORA_TEST_VPTR=OFF (CI on a machine of few cores): the test programs' own
# files are compiled without the undefined-behaviour sanitizer's check of each
# call's dynamic type. That one check was a fifth of a test batch's compile
# time (61 s of CPU with it, 47 s without, for one batch of web-API cases),
# and the test files are half the batches of a cold build. The libraries keep
# it, with every other check, and the tests keep the address sanitizer, which
# finds a call on an object already gone.
option(VELMORA_TEST_VPTR "Check dynamic types in the test programs' own files (undefined-behaviour sanitizer)" ON)

# A program of screen tests says SCREENS: after every step of the kit's event
# driver, the frame a window would present is held against a whole drawing of
# the same tree, so a change that marks no damage fails the case that made it.
function(velmora_test name)
  cmake_parse_arguments(ARG "CASE_PER_PROCESS;GROUPED;SCREENS" "LABEL;TIMEOUT" "SOURCES;DEPS;ALSO_LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  # Programs by label, so that a tree can build the tests of some labels only
  # (the ThreadSanitizer run of scripts/test.sh).
  foreach(_label IN LISTS ARG_LABEL ARG_ALSO_LABELS)
    set_property(GLOBAL APPEND PROPERTY VELMORA_TESTS_${_label} ${name})
  endforeach()
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  endif()
  add_executable(${name} ${ARG_SOURCES} "${CMAKE_SOURCE_DIR}/tests/support/PrivateAppHome.cpp"
                 "${CMAKE_SOURCE_DIR}/tests/support/ThrownWork.cpp")
  if(ARG_SCREENS)
    target_sources(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests/support/PresentedFrames.cpp"
                                   "${CMAKE_SOURCE_DIR}/tests/support/EveryStepPresented.cpp")
  endif()
  velmora_prune_objects(${name})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests" "${VELMORA_SRC_DIR}")
  target_compile_definitions(${name} PRIVATE
    VELMORA_FIXTURES_DIR="${VELMORA_FIXTURES_DIR}"
    VELMORA_RESOURCES_DIR="${VELMORA_RESOURCES_DIR}"
    VELMORA_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} platform GTest::gmock GTest::gtest_main Threads::Threads)
  velmora_use_pch(${name} test)
  if(VELMORA_SANITIZE STREQUAL "address" AND NOT VELMORA_TEST_VPTR)
    target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-sanitize=vptr>)
  endif()
  if(ARG_GROUPED)
    # Its tests are its groups of cases (velmora_test_group), which carry
    # all its labels.
    set_property(TARGET ${name} PROPERTY VELMORA_LABELS "${ARG_LABEL};${ARG_ALSO_LABELS}")
  elseif(ARG_ALSO_LABELS)
    # A list of labels does not pass through the discovery script: a program
    # that belongs to several labels runs as one test carrying them all.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABEL};${ARG_ALSO_LABELS}" TIMEOUT ${ARG_TIMEOUT})
  elseif(VELMORA_CASES_PER_PROCESS GREATER 0 AND NOT ARG_CASE_PER_PROCESS)
    # GoogleTest's own sharding splits the program's cases; the number of
    # shards follows the cases its sources declare.
    set(_cases 0)
    foreach(_source IN LISTS ARG_SOURCES)
      file(STRINGS "${_source}" _declared REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST)\\(")
      list(LENGTH _declared _count)
      math(EXPR _cases "${_cases} + ${_count}")
    endforeach()
    math(EXPR _shards "(${_cases} + ${VELMORA_CASES_PER_PROCESS} - 1) / ${VELMORA_CASES_PER_PROCESS}")
    if(_shards LESS 1)
      set(_shards 1)
    endif()
    # A hanging case still fails its shard: each case keeps its own allowance.
    math(EXPR _timeout "${ARG_TIMEOUT} * ${VELMORA_CASES_PER_PROCESS}")
    # The slowest shards start first (a case's allowance times the shard's
    # cases), so that on two cores no long session is left running alone at
    # the end.
    math(EXPR _cost "${ARG_TIMEOUT} * ((${_cases} + ${_shards} - 1) / ${_shards})")
    math(EXPR _last "${_shards} - 1")
    foreach(_index RANGE ${_last})
      math(EXPR _number "${_index} + 1")
      set(_test "${name}.${_number}of${_shards}")
      add_test(NAME ${_test} COMMAND ${name})
      set_tests_properties(${_test} PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT ${_timeout} COST ${_cost}
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${_shards};GTEST_SHARD_INDEX=${_index}")
    endforeach()
  else()
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT ${ARG_TIMEOUT})
  endif()
endfunction()

# A test of a GROUPED program: the cases its GoogleTest filter CASES picks
# (patterns separated by ":"), or with REST every case no group before it
# picked, so that a case added later runs too. A program whose cases run in
# real time for minutes is cut so, to run its groups side by side: each is a
# process of its own, with its own servers. The groups wait on real time
# more than they compute: they start first, beside the shards that compute.
function(velmora_test_group program group)
  cmake_parse_arguments(ARG "REST" "TIMEOUT" "CASES" ${ARGN})
  get_property(_labels TARGET ${program} PROPERTY VELMORA_LABELS)
  get_property(_picked TARGET ${program} PROPERTY VELMORA_GROUPS_PICKED)
  if(ARG_REST)
    set(_filter "-${_picked}")
  else()
    set(_filter "${ARG_CASES}")
    if(_picked)
      set(_filter_all "${_picked}:${ARG_CASES}")
    else()
      set(_filter_all "${ARG_CASES}")
    endif()
    set_property(TARGET ${program} PROPERTY VELMORA_GROUPS_PICKED "${_filter_all}")
  endif()
  add_test(NAME ${program}.${group} COMMAND ${program} "--gtest_filter=${_filter}")
  math(EXPR _cost "${ARG_TIMEOUT} * 100")
  set_tests_properties(${program}.${group} PROPERTIES LABELS "${_labels}" TIMEOUT ${ARG_TIMEOUT} COST ${_cost})
endfunction()
