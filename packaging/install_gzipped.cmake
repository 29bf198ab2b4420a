# install_gzipped(TEMPLATE DESTINATION): TEMPLATE with the project's
# @VARIABLES@ put in, gzipped as Debian keeps manual pages, changelogs and
# documents over 4 kB, and installed into DESTINATION.
find_program(GZIP_PROGRAM gzip REQUIRED)

function(install_gzipped template destination)
  get_filename_component(name ${template} NAME)
  set(built ${CMAKE_CURRENT_BINARY_DIR}/${template})
  file(RELATIVE_PATH target ${CMAKE_BINARY_DIR} ${built})
  string(MAKE_C_IDENTIFIER ${target} target)
  configure_file(${template} ${built} @ONLY)
  # -n: no name or time inside, so that every build gives the same bytes.
  add_custom_command(OUTPUT ${built}.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${built} > ${built}.gz
    DEPENDS ${built})
  add_custom_target(gzipped_${target} ALL DEPENDS ${built}.gz)
  install(FILES ${built}.gz DESTINATION ${destination})
endfunction()
