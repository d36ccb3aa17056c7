# Runs makensis on the setup script with what the trees and the builder provide (cmake -P; the
# variables are set by package/CMakeLists.txt, or by a check that packs stand-ins). Optional parts are checked whole: a kernel-driver
# folder without its three subfolders or a certificate tool folder without both builds is refused.
find_program(MAKENSIS makensis REQUIRED)

foreach(file ${WIN64_BIN}/Deployer.exe ${WIN64_BIN}/ZelvoAudioASIOW.dll ${WIN32_BIN}/ZelvoAudioASIO.dll)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "missing ${file} (build the win64 and win32 presets first)")
  endif()
endforeach()

# Our own programs go into the package stripped of their symbols and debug information (which
# hold the build's paths); the debug information stays beside each build as <file>.debug, named
# in the stripped file's debug link. The stripped copies are laid out as in the package folder, in
# <OUTFILE without .exe>-files.
find_program(OBJCOPY64 x86_64-w64-mingw32-objcopy REQUIRED)
find_program(OBJCOPY32 i686-w64-mingw32-objcopy REQUIRED)
string(REGEX REPLACE "\\.exe$" "" stage ${OUTFILE})
set(stage ${stage}-files)
file(REMOVE_RECURSE ${stage})
function(stage_stripped objcopy source name)
  get_filename_component(folder ${stage}/${name} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  # The debug link names the file without its folder, so <file>.debug is found beside a copy.
  execute_process(COMMAND ${objcopy} --only-keep-debug ${source} ${source}.debug RESULT_VARIABLE kept)
  execute_process(COMMAND ${objcopy} --strip-all --add-gnu-debuglink=${source}.debug ${source} ${stage}/${name}
                  RESULT_VARIABLE stripped)
  if(NOT kept EQUAL 0 OR NOT stripped EQUAL 0)
    message(FATAL_ERROR "cannot strip ${source}")
  endif()
endfunction()
stage_stripped(${OBJCOPY64} ${WIN64_BIN}/Deployer.exe Deployer.exe)
stage_stripped(${OBJCOPY64} ${WIN64_BIN}/ZelvoAudioASIOW.dll x64/ZelvoAudioASIO.dll)
stage_stripped(${OBJCOPY32} ${WIN32_BIN}/ZelvoAudioASIO.dll ZelvoAudioASIO.dll)

set(defines -DVERSION=${VERSION} -DOUTFILE=${OUTFILE} -DSTAGE=${stage})
# The control panel: PANEL when given, else the one the 64-bit tree built, if any.
if(NOT PANEL AND EXISTS ${WIN64_BIN}/ZelvoAudioACPLUI.exe)
  set(PANEL ${WIN64_BIN}/ZelvoAudioACPLUI.exe)
endif()
if(PANEL)
  if(NOT EXISTS ${PANEL})
    message(FATAL_ERROR "missing control panel ${PANEL}")
  endif()
  stage_stripped(${OBJCOPY64} ${PANEL} ZelvoAudioACPLUI.exe)
  list(APPEND defines -DPANEL)
  message(STATUS "package: with the control panel ${PANEL}")
endif()
if(KERNEL_DRIVERS)
  foreach(folder DriverXP Driver DriverProj)
    if(NOT IS_DIRECTORY ${KERNEL_DRIVERS}/${folder})
      message(FATAL_ERROR "ZELVO_KERNEL_DRIVERS=${KERNEL_DRIVERS} has no ${folder} folder")
    endif()
  endforeach()
  list(APPEND defines -DKERNEL_DRIVERS=${KERNEL_DRIVERS})
  message(STATUS "package: with the kernel drivers of ${KERNEL_DRIVERS}")
endif()
if(CERTMGR)
  foreach(build x86 x64)
    if(NOT EXISTS ${CERTMGR}/${build}/CertMgr.exe)
      message(FATAL_ERROR "ZELVO_CERTMGR=${CERTMGR} has no ${build}/CertMgr.exe")
    endif()
  endforeach()
  list(APPEND defines -DCERTMGR=${CERTMGR})
  message(STATUS "package: with the certificate tool of ${CERTMGR}")
endif()

execute_process(COMMAND ${MAKENSIS} -V2 -NOCD ${defines} ${SCRIPT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "makensis failed (${status})")
endif()
