# The Windows programs' version resource, which Explorer's Properties show:
# windres compiles windows/version.rc.in, filled in for each program from
# project(VERSION), LICENSE and the NAME line (.Nd) of its manual page; and
# their application manifest, windows/program.manifest.in, which the same
# resource script holds: long paths, no elevation, the systems supported, and
# no activeCodePage, since a menu's commands are in the machine's ANSI code
# page and the programs must keep to it.
enable_language(RC)
pelmora_license(PELMORA_LICENSE_NAME PELMORA_COPYRIGHT license_terms)

function(pelmora_version_resource name)
  set(page ${PROJECT_SOURCE_DIR}/man/${name}.1)
  if(NOT EXISTS ${page})
    message(FATAL_ERROR "${name} has no manual page man/${name}.1")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${page})
  file(STRINGS ${page} description REGEX "^\\.Nd ")
  if(NOT description MATCHES "^\\.Nd ([a-z])(.+)$")
    message(FATAL_ERROR "man/${name}.1 has no .Nd line of a description in lower case")
  endif()
  string(TOUPPER "${CMAKE_MATCH_1}" first)
  # A quote in a string of a resource script is written twice.
  string(REPLACE "\"" "\"\"" PELMORA_DESCRIPTION "${first}${CMAKE_MATCH_2}")
  set(PELMORA_PROGRAM ${name})
  set(PELMORA_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${name}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/windows/program.manifest.in ${PELMORA_MANIFEST} @ONLY)
  set(resource ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/windows/version.rc.in ${resource} @ONLY)
  set_property(SOURCE ${resource} APPEND PROPERTY OBJECT_DEPENDS ${PELMORA_MANIFEST})
  target_sources(${name} PRIVATE ${resource})
endfunction()
