# install_gzipped(TEMPLATE DESTINATION [COPYONLY]): TEMPLATE with the
# project's @VARIABLES@ put in (with COPYONLY, as it is: a document whose
# text may hold an @), gzipped as Debian keeps manual pages, changelogs and
# documents over 4 kB, and installed into DESTINATION.
find_program(GZIP_PROGRAM gzip REQUIRED)

function(install_gzipped template destination)
  get_filename_component(name ${template} NAME)
  set(built ${CMAKE_CURRENT_BINARY_DIR}/${template})
  file(RELATIVE_PATH target ${CMAKE_BINARY_DIR} ${built})
  string(MAKE_C_IDENTIFIER ${target} target)
  if(ARGV2 STREQUAL "COPYONLY")
    configure_file(${template} ${built} COPYONLY)
  else()
    configure_file(${template} ${built} @ONLY)
  endif()
  # -n: no name or time inside, so that every build gives the same bytes.
  add_custom_command(OUTPUT ${built}.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${built} > ${built}.gz
    DEPENDS ${built})
  add_custom_target(gzipped_${target} ALL DEPENDS ${built}.gz)
  install(FILES ${built}.gz DESTINATION ${destination})
endfunction()
