# Compiles through ccache when it is installed (scripts/setup installs it), so that a rebuild or a
# fresh clone at the same path reuses earlier compilations. The cache lives outside the clone:
# ccache's own default (~/.cache/ccache) or CCACHE_DIR. A launcher given by the cache or the
# environment (CMAKE_<LANG>_COMPILER_LAUNCHER) wins. The presets include this file in the first
# project() call (CMAKE_PROJECT_TOP_LEVEL_INCLUDES).
find_program(ZELVO_CCACHE ccache)
if(ZELVO_CCACHE)
  foreach(lang C CXX)
    if(NOT DEFINED CMAKE_${lang}_COMPILER_LAUNCHER AND NOT DEFINED ENV{CMAKE_${lang}_COMPILER_LAUNCHER})
      set(CMAKE_${lang}_COMPILER_LAUNCHER ${ZELVO_CCACHE} CACHE STRING "Compiler launcher for ${lang}")
    endif()
  endforeach()
endif()
