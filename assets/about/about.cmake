# The about picture: drawn in SVG and rendered at build time to the JPEG
# that the window shows.
add_executable(aboutjpeg
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpegwriter.h
  ${CMAKE_CURRENT_LIST_DIR}/jpegwriter.cpp)
target_link_libraries(aboutjpeg PRIVATE Qt6::Gui Qt6::Svg JPEG::JPEG)
pratlux_target(aboutjpeg)

add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/about.jpg
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:aboutjpeg> --quality 100 --font Lato
          ${CMAKE_CURRENT_LIST_DIR}/about.svg ${CMAKE_CURRENT_BINARY_DIR}/about.jpg
  DEPENDS aboutjpeg ${CMAKE_CURRENT_LIST_DIR}/about.svg
  COMMENT "Rendering the about picture"
  VERBATIM)

# The Linux program shows the picture's pixels, decoded here by the decoder it
# would use itself, so that it decodes nothing as it starts.
if(TARGET picturefiles)
  add_executable(aboutpixels ${CMAKE_CURRENT_LIST_DIR}/pixels.cpp)
  target_link_libraries(aboutpixels PRIVATE picturefiles Qt6::Core)
  pratlux_target(aboutpixels)
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/about.pixels
    COMMAND aboutpixels ${CMAKE_CURRENT_BINARY_DIR}/about.jpg ${CMAKE_CURRENT_BINARY_DIR}/about.pixels
    DEPENDS aboutpixels ${CMAKE_CURRENT_BINARY_DIR}/about.jpg
    COMMENT "Decoding the about picture"
    VERBATIM)
  set(PRATLUX_PIXEL_FILES ${CMAKE_CURRENT_BINARY_DIR}/about.pixels)
endif()

# The Windows build takes the picture from a host build that makes nothing
# else; that build asks for it by this target.
add_custom_target(aboutpicture DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/about.jpg)
set_target_properties(aboutpicture PROPERTIES PRATLUX_FILE ${CMAKE_CURRENT_BINARY_DIR}/about.jpg)
