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

# zelvo_add_gtest(NAME SOURCES ... LIBS ... [LABELS ...] [MAIN target])
# Builds a GoogleTest program; on the Linux rig every test case becomes one ctest entry (one process,
# so each gets a machine of its own). On Windows presets the program is built to be run under wine.
function(zelvo_add_gtest name)
  cmake_parse_arguments(T "" "MAIN" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(NOT T_MAIN)
    set(T_MAIN GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} ${T_MAIN} GTest::gtest GTest::gmock)
  if(NOT ZELVO_WINDOWS)
    if(T_LABELS)
      set(props PROPERTIES LABELS "${T_LABELS}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${props})
  endif()
endfunction()
