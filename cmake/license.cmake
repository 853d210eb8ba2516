# The licence as LICENSE states it: its name on the first line, then the
# "Copyright (c) YEAR HOLDER" line, then the terms. The Debian copyright file
# and the Windows programs' version resources take it from here.
set(PELMORA_LICENSE_FILE ${PROJECT_SOURCE_DIR}/LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PELMORA_LICENSE_FILE})

# Sets name_var to the licence's name, copyright_var to "YEAR HOLDER" and
# terms_var to the terms.
function(pelmora_license name_var copyright_var terms_var)
  file(READ ${PELMORA_LICENSE_FILE} text)
  if(NOT text MATCHES "^([^\n]+)\n\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
    message(FATAL_ERROR "LICENSE: not the licence's name, a \"Copyright (c) YEAR HOLDER\" line "
      "and the terms")
  endif()
  set(${name_var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  set(${copyright_var} "${CMAKE_MATCH_2}" PARENT_SCOPE)
  set(${terms_var} "${CMAKE_MATCH_3}" PARENT_SCOPE)
endfunction()
