# Install layout and the Debian package.
#
# The program lives in <prefix>/lib/pratlux with its recordings in data/
# beside it, where it looks for them; <prefix>/bin/pratlux is a relative link
# to it, so the tree can be moved as a whole. On Linux the program folder is
# read from /proc/self/exe, so starting the program through the link still
# finds lib/pratlux/data.

set(PRATLUX_INSTALL_DIR lib/pratlux)

if(TARGET pratlux)
  install(TARGETS pratlux RUNTIME DESTINATION ${PRATLUX_INSTALL_DIR})
endif()

get_target_property(_pratlux_recordings recordings PRATLUX_FILES)
install(FILES ${_pratlux_recordings} DESTINATION ${PRATLUX_INSTALL_DIR}/data)

# Made once here and installed as a link, so that CPack and DESTDIR installs
# get the same relative link.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install-links)
file(CREATE_LINK ../${PRATLUX_INSTALL_DIR}/pratlux ${CMAKE_BINARY_DIR}/install-links/pratlux SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/install-links/pratlux DESTINATION bin)

get_target_property(_pratlux_icon_theme programicon PRATLUX_ICON_THEME)
install(DIRECTORY ${_pratlux_icon_theme}/ DESTINATION share/icons/hicolor)
get_target_property(_pratlux_desktop_entry programicon PRATLUX_DESKTOP_ENTRY)
install(FILES ${_pratlux_desktop_entry} DESTINATION share/applications)
get_target_property(_pratlux_metainfo programicon PRATLUX_METAINFO)
install(FILES ${_pratlux_metainfo} DESTINATION share/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pratlux)
# The version as the user sees it everywhere, in the package's name as in its
# metainfo ("6.06.0006"); the numbers alone are for the Windows resources.
get_target_property(_pratlux_version_text programicon PRATLUX_VERSION_TEXT)
set(CPACK_PACKAGE_VERSION ${_pratlux_version_text})
set(CPACK_PACKAGE_VENDOR "q.r.w.v")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Swedish sound board")
set(CPACK_PACKAGE_DESCRIPTION "One small window full of buttons, each captioned with a Swedish word\nor short phrase; a click plays its recording.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "q.r.w.v")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Found by dpkg-shlibdeps from the linked libraries, added to these: what
# is loaded at run time (Qt's platform plugins; what the sound service
# loads: libpulse, libasound where no sound server answers, SDL2 where the
# user names a driver of its, the MP3 decoder libmpg123 and the rate
# converter libsoxr, each at least in the version built against, and the GSM
# 6.10 decoder libgsm, whose interface has not changed in decades), and the
# fonts that stand in for the window's faces.
# The packages are those that hold the libraries here, as dpkg knows them:
# Debian renames a library's package now and then (libmpg123-0 is
# libmpg123-0t64 on Debian 13, since time_t grew to 64 bits there), and the
# old name lives on only for a while as what the new package provides.
function(pratlux_package_holding library fallback out)
  set(package ${fallback})
  find_program(PRATLUX_DPKG_QUERY dpkg-query)
  find_program(PRATLUX_DPKG dpkg)
  if(PRATLUX_DPKG_QUERY AND PRATLUX_DPKG)
    execute_process(COMMAND ${PRATLUX_DPKG} --print-architecture OUTPUT_VARIABLE arch
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${PRATLUX_DPKG_QUERY} -S "*/${library}" OUTPUT_VARIABLE holders ERROR_QUIET)
    if(holders MATCHES "(^|\n)([a-z0-9][a-z0-9.+-]*):${arch}: ")
      set(package ${CMAKE_MATCH_2})
    endif()
  endif()
  set(${out} ${package} PARENT_SCOPE)
endfunction()
pratlux_package_holding(libSDL2-2.0.so.0 libsdl2-2.0-0 _pratlux_sdl_package)
pratlux_package_holding(libpulse.so.0 libpulse0 _pratlux_pulse_package)
pratlux_package_holding(libasound.so.2 libasound2 _pratlux_alsa_package)
pratlux_package_holding(libgsm.so.1 libgsm1 _pratlux_gsm_package)
pratlux_package_holding(libmpg123.so.0 libmpg123-0 _pratlux_mpg123_package)
pratlux_package_holding(libsoxr.so.0 libsoxr0 _pratlux_soxr_package)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, ${_pratlux_sdl_package} (>= ${SDL2_VERSION}), ${_pratlux_pulse_package} (>= ${LIBPULSE_VERSION}), ${_pratlux_alsa_package} (>= ${ALSA_VERSION}), ${_pratlux_gsm_package}, ${_pratlux_mpg123_package} (>= ${MPG123_VERSION}), ${_pratlux_soxr_package} (>= ${SOXR_VERSION})")
# Qt's Wayland platform runs the program in a Wayland session with no X server.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, fonts-lato, qt6-wayland")
include(CPack)
