# The program icon, packed from its XPM drawings, and the version record with
# everything that repeats it: the Windows resource script, the AppStream
# metainfo and the desktop entry.

# The version record writes the minor number with two digits and the revision
# with four ("6.06.0006" for 6.6.0.6); it has no place for a patch number.
if(NOT PROJECT_VERSION_PATCH EQUAL 0)
  message(FATAL_ERROR "The version record cannot show the patch number of ${PROJECT_VERSION}")
endif()
function(_pratlux_zero_pad out value width)
  string(LENGTH "${value}" length)
  if(length LESS width)
    math(EXPR missing "${width} - ${length}")
    string(REPEAT "0" ${missing} zeros)
    set(value "${zeros}${value}")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
_pratlux_zero_pad(_pratlux_minor "${PROJECT_VERSION_MINOR}" 2)
_pratlux_zero_pad(_pratlux_revision "${PROJECT_VERSION_TWEAK}" 4)
set(PRATLUX_VERSION_TEXT "${PROJECT_VERSION_MAJOR}.${_pratlux_minor}.${_pratlux_revision}")
# The day this version was released; AppStream wants a date with every release.
set(PRATLUX_RELEASE_DATE "2026-12-12")

add_executable(icopack ${CMAKE_CURRENT_LIST_DIR}/icopack.cpp)
target_link_libraries(icopack PRIVATE Qt6::Gui)
pratlux_target(icopack)

set(_pratlux_icon_dir ${CMAKE_CURRENT_BINARY_DIR}/icon)
set(PRATLUX_ICON_FILE ${CMAKE_CURRENT_BINARY_DIR}/pratlux.ico)
set(PRATLUX_ICON_DIB32 ${_pratlux_icon_dir}/pratlux-32.dib)
set(PRATLUX_ICON_DIB16 ${_pratlux_icon_dir}/pratlux-16.dib)
set(_pratlux_png32 ${_pratlux_icon_dir}/hicolor/32x32/apps/pratlux.png)
set(_pratlux_png16 ${_pratlux_icon_dir}/hicolor/16x16/apps/pratlux.png)
add_custom_command(
  OUTPUT ${PRATLUX_ICON_FILE} ${PRATLUX_ICON_DIB32} ${PRATLUX_ICON_DIB16} ${_pratlux_png32} ${_pratlux_png16}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_pratlux_icon_dir}/hicolor/32x32/apps ${_pratlux_icon_dir}/hicolor/16x16/apps
  COMMAND icopack
    ${CMAKE_CURRENT_LIST_DIR}/ear32.xpm ${CMAKE_CURRENT_LIST_DIR}/ear16.xpm
    ${PRATLUX_ICON_FILE} ${PRATLUX_ICON_DIB32} ${PRATLUX_ICON_DIB16} ${_pratlux_png32} ${_pratlux_png16}
  DEPENDS icopack ${CMAKE_CURRENT_LIST_DIR}/ear32.xpm ${CMAKE_CURRENT_LIST_DIR}/ear16.xpm
  COMMENT "Packing the program icon"
  VERBATIM)
list(APPEND PRATLUX_RESOURCE_FILES ${PRATLUX_ICON_FILE})

configure_file(${CMAKE_CURRENT_LIST_DIR}/pratlux.rc.in ${CMAKE_CURRENT_BINARY_DIR}/pratlux.rc @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/v.w.r.q.pratlux.metainfo.xml.in
  ${_pratlux_icon_dir}/v.w.r.q.pratlux.metainfo.xml @ONLY)

add_custom_target(programicon ALL
  DEPENDS ${PRATLUX_ICON_FILE} ${PRATLUX_ICON_DIB32} ${PRATLUX_ICON_DIB16} ${_pratlux_png32} ${_pratlux_png16})
# The install rules and the tests take the files from here.
set_target_properties(programicon PROPERTIES
  PRATLUX_ICON_FILE ${PRATLUX_ICON_FILE}
  PRATLUX_ICON_IMAGES "${PRATLUX_ICON_DIB32};${PRATLUX_ICON_DIB16}"
  PRATLUX_VERSION_TEXT ${PRATLUX_VERSION_TEXT}
  PRATLUX_ICON_THEME ${_pratlux_icon_dir}/hicolor
  PRATLUX_DESKTOP_ENTRY ${CMAKE_CURRENT_LIST_DIR}/v.w.r.q.pratlux.desktop
  PRATLUX_METAINFO ${_pratlux_icon_dir}/v.w.r.q.pratlux.metainfo.xml
  PRATLUX_RESOURCE_SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/pratlux.rc)

