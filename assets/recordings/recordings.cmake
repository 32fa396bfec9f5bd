# The recordings, spoken at build time by espeak-ng's Swedish voice from
# the table phrases.tsv into data/ beside the executable.
find_program(PRATLUX_ESPEAK_NG espeak-ng REQUIRED)

set(_pratlux_phrases ${CMAKE_CURRENT_LIST_DIR}/phrases.tsv)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_pratlux_phrases})
file(STRINGS ${_pratlux_phrases} _pratlux_phrase_lines ENCODING UTF-8)

set(_pratlux_rows_dir ${CMAKE_CURRENT_BINARY_DIR}/recordings)
set(_pratlux_recordings "")
foreach(_line IN LISTS _pratlux_phrase_lines)
  if(_line MATCHES "^#" OR _line STREQUAL "")
    continue()
  endif()
  if(NOT _line MATCHES "^([a-z0-9_]+\\.wav)\t([^\t]+)(\t(.*))?$")
    message(FATAL_ERROR "phrases.tsv: not \"file.wav<TAB>words[<TAB>options]\": ${_line}")
  endif()
  set(_name ${CMAKE_MATCH_1})
  set(_words ${CMAKE_MATCH_2})
  separate_arguments(_options UNIX_COMMAND "${CMAKE_MATCH_4}")
  set(_out ${CMAKE_BINARY_DIR}/data/${_name})
  if(_out IN_LIST _pratlux_recordings)
    message(FATAL_ERROR "phrases.tsv: ${_name} is listed twice")
  endif()

  # Each recording depends on its own row only, so editing one line of the
  # table speaks just that line again; file(CONFIGURE) leaves an unchanged
  # row file untouched.
  file(CONFIGURE OUTPUT ${_pratlux_rows_dir}/${_name}.row CONTENT "${_line}\n" @ONLY)
  add_custom_command(
    OUTPUT ${_out}
    COMMAND ${PRATLUX_ESPEAK_NG} -v sv ${_options} -w ${_out} ${_words}
    DEPENDS ${_pratlux_rows_dir}/${_name}.row
    COMMENT "Speaking ${_name}"
    VERBATIM)
  list(APPEND _pratlux_recordings ${_out})
endforeach()

file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/data)
add_custom_target(recordings ALL DEPENDS ${_pratlux_recordings})
# The install rules take the list from here.
set_target_properties(recordings PROPERTIES PRATLUX_FILES "${_pratlux_recordings}")
