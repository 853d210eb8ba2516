# What cpack packs: on Linux the Debian package (cpack -G DEB), on Windows
# the zip (cpack -G ZIP). Both hold every program made with pelmora_program
# and its manual page man/NAME.1, so a new program needs no line here. The
# texts that carry the version or the licence (the pages' footers, the
# Debian changelog and copyright, the zip's README and LICENSE) are made
# from project(VERSION), NEWS and LICENSE when the build is configured.

set(CPACK_PACKAGE_NAME pelmora-menu-tools)
set(CPACK_PACKAGE_VENDOR "The PELMORA menu tools project")
set(CPACK_PACKAGE_CONTACT "PELMORA menu tools project <maintainers@pelmora-menu-tools.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "build, check and take apart PELMORA menu files from 80 x 40 PNG or BMP pictures")
# The extended description, as lines of the package's control file.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "A PELMORA menu file holds the entries of a PELMORA menu, each a command"
  "string paired with an 80 x 40 one-bit picture that stands for the command."
  "These console tools make such files from PNG or BMP pictures saved by any"
  "paint program: one builds a whole menu from a text list of pictures and"
  "commands, one turns a picture and a command string into a menu file of one"
  "entry, one appends the entries of a menu file to another, so that a menu"
  "is built up an entry at a time, and one shows and checks a menu file and"
  "takes it apart into pictures and one-entry menu files, from which entries"
  "can be changed, dropped or moved.")
set(CPACK_STRIP_FILES ON)

get_property(programs GLOBAL PROPERTY PELMORA_PROGRAMS)
install(TARGETS ${programs} RUNTIME DESTINATION bin)

set(package_dir ${PROJECT_BINARY_DIR}/package)
set(news ${PROJECT_SOURCE_DIR}/NEWS)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${news})

# A release in NEWS: its heading "VERSION (YYYY-MM-DD)" on a line of its own.
set(release_heading
  "\n([0-9][0-9.]*) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)\n")
file(READ ${news} news_text)
if(NOT "\n${news_text}" MATCHES "${release_heading}" OR
    NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "NEWS: the newest release is not ${PROJECT_VERSION}, "
    "the version in project(VERSION)")
endif()
set(PELMORA_RELEASE_DATE ${CMAKE_MATCH_2})

# The manual pages as released: their .Os line names this version, which
# the footer shows.
set(pages "")
foreach(program IN LISTS programs)
  set(source ${PROJECT_SOURCE_DIR}/man/${program}.1)
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "${program} has no manual page man/${program}.1")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  string(REGEX REPLACE "\n\\.Os[^\n]*\n" "\n.Os \"PELMORA menu tools\" ${PROJECT_VERSION}\n"
    released "${text}")
  if(released STREQUAL text)
    message(FATAL_ERROR "man/${program}.1 has no .Os line")
  endif()
  file(WRITE ${package_dir}/man/${program}.1 "${released}")
  list(APPEND pages ${package_dir}/man/${program}.1)
endforeach()

# The Debian changelog of a native package: an entry for each release in
# NEWS, its changes being the release's lines up to the next heading.
function(pelmora_debian_changelog output)
  set(rest "\n${news_text}")
  set(changelog "")
  while(rest MATCHES "${release_heading}")
    set(version ${CMAKE_MATCH_1})
    execute_process(COMMAND date -u -R -d "${CMAKE_MATCH_2}"
      OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(FIND "${rest}" "${CMAKE_MATCH_0}" start)
    string(LENGTH "${CMAKE_MATCH_0}" length)
    math(EXPR start "${start} + ${length}")
    string(SUBSTRING "${rest}" ${start} -1 rest)
    set(changes "${rest}")
    if("\n${rest}" MATCHES "${release_heading}")
      string(FIND "\n${rest}" "${CMAKE_MATCH_0}" end)
      string(SUBSTRING "${rest}" 0 ${end} changes)
    endif()
    string(REGEX REPLACE "^\n+|\n+$" "" changes "${changes}")
    if(changelog)
      string(APPEND changelog "\n")
    endif()
    string(APPEND changelog "${CPACK_PACKAGE_NAME} (${version}) unstable; urgency=medium\n\n"
      "${changes}\n\n -- ${CPACK_PACKAGE_CONTACT}  ${date}\n")
  endwhile()
  file(WRITE ${output} "${changelog}")
endfunction()

# The machine-readable copyright file, holder and terms taken from LICENSE.
function(pelmora_debian_copyright output)
  pelmora_license(name COPYRIGHT terms)
  string(REPLACE "\n\n" "\n.\n" LICENSE_TEXT "${terms}")
  string(REPLACE "\n" "\n " LICENSE_TEXT " ${LICENSE_TEXT}")
  configure_file(${PROJECT_SOURCE_DIR}/debian/copyright.in ${output} @ONLY)
endfunction()

if(WIN32)
  # The zip a Windows user downloads, whole in itself: the programs, their
  # manual pages in HTML, linked to each other, the sample pictures and their
  # menu list with a batch file that makes the sample menu, a README for cmd
  # and the licence,
  # the texts with CR LF line ends.
  set(CPACK_GENERATOR ZIP)
  # The zip is the same bytes from every build of the same sources: its
  # programs are those of the build, stripped as they were linked, and every
  # entry bears one time, SOURCE_DATE_EPOCH's when cpack runs, or else the
  # last commit's, or else the release's date in NEWS.
  set(CPACK_STRIP_FILES OFF)
  execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE PELMORA_COMMIT_TIME OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT PELMORA_COMMIT_TIME MATCHES "^[0-9]+$")
    execute_process(COMMAND date -u -d "${PELMORA_RELEASE_DATE}" +%s
      OUTPUT_VARIABLE PELMORA_COMMIT_TIME OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endif()
  set(CPACK_PELMORA_ENTRY_TIME ${PELMORA_COMMIT_TIME})
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/zip-entry-times.cmake)
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-windows-x86_64")
  configure_file(windows/README.txt ${package_dir}/README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PELMORA_LICENSE_FILE} ${package_dir}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(windows/make-menu.bat ${package_dir}/make-menu.bat @ONLY NEWLINE_STYLE CRLF)
  # The sample list's comment names it as cmd is given it there.
  file(READ ${PROJECT_SOURCE_DIR}/examples/menu.lst sample_list)
  string(REPLACE "examples/menu.lst" "examples\\menu.lst" sample_list "${sample_list}")
  file(CONFIGURE OUTPUT ${package_dir}/menu.lst CONTENT "${sample_list}" @ONLY NEWLINE_STYLE CRLF)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/menu.lst)
  install(FILES ${package_dir}/README.txt ${package_dir}/LICENSE.txt DESTINATION .)

  find_program(MANDOC mandoc)
  if(MANDOC)
    # A reference to a page of the zip links to it; one to a system page,
    # to that page on the web.
    foreach(page IN LISTS pages)
      get_filename_component(name ${page} NAME)
      execute_process(COMMAND ${MANDOC} -T html
        "-Oman=%N.%S.html;https://manpages.debian.org/%N.%S" ${name}
        WORKING_DIRECTORY ${package_dir}/man
        OUTPUT_FILE ${package_dir}/${name}.html COMMAND_ERROR_IS_FATAL ANY)
      install(FILES ${package_dir}/${name}.html DESTINATION doc)
    endforeach()
  else()
    message(WARNING "mandoc not found: the zip will hold no manual pages")
  endif()

  file(GLOB pictures CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.bmp)
  install(FILES ${pictures} ${package_dir}/menu.lst ${package_dir}/make-menu.bat DESTINATION examples)
else()
  include(GNUInstallDirs)
  find_program(GZIP gzip REQUIRED)
  set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
  foreach(page IN LISTS pages)
    execute_process(COMMAND ${GZIP} -9nkf ${page} COMMAND_ERROR_IS_FATAL ANY)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
  pelmora_debian_changelog(${package_dir}/changelog)
  execute_process(COMMAND ${GZIP} -9nkf ${package_dir}/changelog COMMAND_ERROR_IS_FATAL ANY)
  pelmora_debian_copyright(${package_dir}/copyright)
  install(FILES ${package_dir}/copyright ${package_dir}/changelog.gz DESTINATION ${doc_dir})

  # cpack -G DEB, with the dependencies that dpkg-shlibdeps finds (none
  # for programs linked statically: the package is built with
  # PELMORA_STATIC off, as the README's Installing section shows).
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
