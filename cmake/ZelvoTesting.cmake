# GoogleTest and Google Benchmark for every preset.
# The Linux rig uses the installed packages; the Windows presets build GoogleTest from Debian's sources.
include(GoogleTest)
enable_testing()

if(ZELVO_WINDOWS)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
  find_package(benchmark REQUIRED)
  find_package(Threads REQUIRED)
endif()

# zelvo_add_gtest(NAME SOURCES ... LIBS ... [LABELS ...] [MAIN target] [FULL_FILTER filter])
# Builds a GoogleTest program; on the Linux rig every test case becomes one ctest entry (one process,
# so each gets a machine of its own). The cases that match the GoogleTest filter FULL_FILTER (the
# long tables) also get the label full. On Windows presets the program is built to be run under wine.
function(zelvo_add_gtest name)
  cmake_parse_arguments(T "" "MAIN;FULL_FILTER" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(NOT T_MAIN)
    set(T_MAIN GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} ${T_MAIN} GTest::gtest GTest::gmock)
  if(ZELVO_WINDOWS)
    return()
  endif()
  set(discovery DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  if(T_LABELS)
    set(props PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(T_FULL_FILTER)
    gtest_discover_tests(${name} ${discovery} TEST_FILTER "-${T_FULL_FILTER}" ${props})
    gtest_discover_tests(${name} ${discovery} TEST_FILTER "${T_FULL_FILTER}"
                         PROPERTIES LABELS "full;${T_LABELS}")
  else()
    gtest_discover_tests(${name} ${discovery} ${props})
  endif()
endfunction()
