# The Windows build: the folder Pratlux/ (pratlux.exe, the recordings in
# data/, the fonts' licences), that folder zipped, and the installer.
#
# The assets come from a host build of the assets alone, made first by
# scripts/build-windows.sh; PRATLUX_HOST_ASSETS names the list of its files.
enable_language(RC)
set(PRATLUX_HOST_ASSETS "" CACHE FILEPATH "pratlux-host-assets.cmake of an assets-only host build")
if(NOT EXISTS "${PRATLUX_HOST_ASSETS}")
  message(FATAL_ERROR "Set PRATLUX_HOST_ASSETS to the pratlux-host-assets.cmake of a host build "
                      "configured with -DPRATLUX_ASSETS_ONLY=ON (scripts/build-windows.sh does it)")
endif()
include(${PRATLUX_HOST_ASSETS})
include(${CMAKE_CURRENT_LIST_DIR}/fonts.cmake)

set(PRATLUX_WINDOWS_DIR ${CMAKE_BINARY_DIR}/Pratlux)

# The program as on Linux, over the Win32 face: the pictures the window names
# are the executable's resources, so assets/ gives only their names here.
add_subdirectory(platform)
add_library(assets INTERFACE)
target_include_directories(assets INTERFACE ${CMAKE_SOURCE_DIR}/assets)
add_subdirectory(sound)
add_subdirectory(app)
set_target_properties(pratlux PROPERTIES WIN32_EXECUTABLE ON RUNTIME_OUTPUT_DIRECTORY ${PRATLUX_WINDOWS_DIR})
target_link_libraries(pratlux PRIVATE pratlux_resources)

# The recordings and the licences beside the program.
set(_pratlux_folder_files "")
foreach(_recording IN LISTS PRATLUX_HOST_RECORDINGS)
  get_filename_component(_name ${_recording} NAME)
  list(APPEND _pratlux_data_names ${_name})
  list(APPEND _pratlux_folder_files ${PRATLUX_WINDOWS_DIR}/data/${_name})
  add_custom_command(OUTPUT ${PRATLUX_WINDOWS_DIR}/data/${_name}
    COMMAND ${CMAKE_COMMAND} -E copy ${_recording} ${PRATLUX_WINDOWS_DIR}/data/${_name}
    DEPENDS ${_recording} VERBATIM)
endforeach()
set(_pratlux_licences "DejaVuSans.txt=${PRATLUX_FONT_LICENCE_DEJAVU_SANS}" "Lato.txt=${PRATLUX_FONT_LICENCE_LATO}")
foreach(_licence IN LISTS _pratlux_licences)
  string(REGEX MATCH "^([^=]+)=(.*)$" _ ${_licence})
  list(APPEND _pratlux_licence_names ${CMAKE_MATCH_1})
  list(APPEND _pratlux_folder_files ${PRATLUX_WINDOWS_DIR}/licences/${CMAKE_MATCH_1})
  add_custom_command(OUTPUT ${PRATLUX_WINDOWS_DIR}/licences/${CMAKE_MATCH_1}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_MATCH_2} ${PRATLUX_WINDOWS_DIR}/licences/${CMAKE_MATCH_1}
    DEPENDS ${CMAKE_MATCH_2} VERBATIM)
endforeach()
add_custom_target(programfolder ALL DEPENDS ${_pratlux_folder_files})

set(_pratlux_package Pratlux-${PRATLUX_HOST_VERSION_TEXT})

# The folder zipped, as the folder Pratlux at the top of the archive. The
# folder is made afresh for it, so that nothing left in Pratlux/ by hand
# goes into the archive.
set(PRATLUX_ZIP ${CMAKE_BINARY_DIR}/${_pratlux_package}-win64.zip)
set(_pratlux_zip_dir ${CMAKE_BINARY_DIR}/zip)
add_custom_command(OUTPUT ${PRATLUX_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_pratlux_zip_dir} ${PRATLUX_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_pratlux_zip_dir}/Pratlux/data ${_pratlux_zip_dir}/Pratlux/licences
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:pratlux> ${_pratlux_zip_dir}/Pratlux/
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PRATLUX_WINDOWS_DIR}/data ${_pratlux_zip_dir}/Pratlux/data
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PRATLUX_WINDOWS_DIR}/licences ${_pratlux_zip_dir}/Pratlux/licences
  COMMAND ${CMAKE_COMMAND} -E chdir ${_pratlux_zip_dir} ${CMAKE_COMMAND} -E tar cf ${PRATLUX_ZIP} --format=zip Pratlux
  DEPENDS pratlux ${_pratlux_folder_files}
  COMMENT "Zipping ${_pratlux_package}-win64.zip"
  VERBATIM)
add_custom_target(package_zip ALL DEPENDS ${PRATLUX_ZIP})

# The installer. Its uninstaller removes the files it installed by name, and
# the folders only when they are left empty, so it never takes anything the
# user put there.
find_program(PRATLUX_MAKENSIS makensis REQUIRED)
set(PRATLUX_INSTALLER ${CMAKE_BINARY_DIR}/${_pratlux_package}-setup.exe)
set(PRATLUX_NSIS_DATA_FILES "")
set(PRATLUX_NSIS_DATA_DELETES "")
foreach(_name IN LISTS _pratlux_data_names)
  string(APPEND PRATLUX_NSIS_DATA_FILES "  File \"${PRATLUX_WINDOWS_DIR}/data/${_name}\"\n")
  string(APPEND PRATLUX_NSIS_DATA_DELETES "  Delete \"$INSTDIR\\data\\${_name}\"\n")
endforeach()
set(PRATLUX_NSIS_LICENCE_FILES "")
set(PRATLUX_NSIS_LICENCE_DELETES "")
foreach(_name IN LISTS _pratlux_licence_names)
  string(APPEND PRATLUX_NSIS_LICENCE_FILES "  File \"${PRATLUX_WINDOWS_DIR}/licences/${_name}\"\n")
  string(APPEND PRATLUX_NSIS_LICENCE_DELETES "  Delete \"$INSTDIR\\licences\\${_name}\"\n")
endforeach()
set(PRATLUX_NSIS_OUTFILE ${PRATLUX_INSTALLER})
set(PRATLUX_NSIS_ICON ${PRATLUX_HOST_ICON_FILE})
configure_file(${CMAKE_SOURCE_DIR}/platform/win32/pratlux.nsi.in ${CMAKE_BINARY_DIR}/pratlux.nsi @ONLY)
add_custom_command(OUTPUT ${PRATLUX_INSTALLER}
  COMMAND ${PRATLUX_MAKENSIS} -V2 -DPRATLUX_EXE=$<TARGET_FILE:pratlux> ${CMAKE_BINARY_DIR}/pratlux.nsi
  DEPENDS pratlux ${_pratlux_folder_files} ${CMAKE_BINARY_DIR}/pratlux.nsi ${PRATLUX_HOST_ICON_FILE}
  COMMENT "Making ${_pratlux_package}-setup.exe"
  VERBATIM)
add_custom_target(package_installer ALL DEPENDS ${PRATLUX_INSTALLER})

# A window that fails as it is built, started as the program starts, for the
# tests of the Windows build (tests/windows/).
add_executable(startfailure tests/helpers/startfailure.cpp)
target_link_libraries(startfailure PRIVATE platform)
set_target_properties(startfailure PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
pratlux_target(startfailure)

# Benchmarks, run under Wine by scripts/bench-windows.sh.
add_subdirectory(bench/windows)
# The MSAA client of the accessibility test, run under Wine by tst_win_board.
add_subdirectory(tests/windows/msaa)
# What tells the program's window its screen's scale changed, for the same test.
add_subdirectory(tests/windows/dpichange)
