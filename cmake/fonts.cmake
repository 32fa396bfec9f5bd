# The faces the Windows build carries for systems that lack Verdana or Arial
# Black, from Debian's fonts-dejavu-core and fonts-lato, and the licences that
# travel with them.
set(PRATLUX_FONT_DEJAVU_SANS /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
set(PRATLUX_FONT_LATO_BLACK /usr/share/fonts/truetype/lato/Lato-Black.ttf)
set(PRATLUX_FONT_LICENCE_DEJAVU_SANS /usr/share/doc/fonts-dejavu-core/copyright)
set(PRATLUX_FONT_LICENCE_LATO /usr/share/doc/fonts-lato/copyright)
foreach(_file IN ITEMS ${PRATLUX_FONT_DEJAVU_SANS} ${PRATLUX_FONT_LATO_BLACK}
                       ${PRATLUX_FONT_LICENCE_DEJAVU_SANS} ${PRATLUX_FONT_LICENCE_LATO})
  if(NOT EXISTS ${_file})
    message(FATAL_ERROR "${_file} is missing: install fonts-dejavu-core and fonts-lato (scripts/setup.sh windows)")
  endif()
endforeach()
