# What a user installs: `cmake --install` lays out the program, its manual page (gzipped), the
# README, the licence in Debian's machine-readable copyright format and the bash completion; `cpack -G DEB` makes a
# Debian package of the same files. The sample maker and the libraries stay in the build.
include(GNUInstallDirs)

# The manual page as installed: man/kelpix.1 with the version filled in, and gzipped without a
# name or a time stamp, so that two builds of one source give the same bytes.
configure_file(${CMAKE_SOURCE_DIR}/man/kelpix.1 ${CMAKE_BINARY_DIR}/kelpix.1 @ONLY)
find_program(KELPIX_GZIP gzip)
if(KELPIX_GZIP)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/kelpix.1.gz
                     COMMAND ${KELPIX_GZIP} -9 -n -c ${CMAKE_BINARY_DIR}/kelpix.1 > ${CMAKE_BINARY_DIR}/kelpix.1.gz
                     DEPENDS ${CMAKE_BINARY_DIR}/kelpix.1 VERBATIM)
  add_custom_target(kelpix_manual_page ALL DEPENDS ${CMAKE_BINARY_DIR}/kelpix.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/kelpix.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${CMAKE_BINARY_DIR}/kelpix.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# LICENSE in Debian's machine-readable copyright format: a header, one stanza for every file,
# and the licence's text as its continuation lines (a blank line becomes " .").
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE kelpix_licence_lines)
set(kelpix_copyright_holder "")
set(kelpix_licence_text "")
foreach(line IN LISTS kelpix_licence_lines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(kelpix_copyright_holder "${CMAKE_MATCH_1}")
  elseif(kelpix_copyright_holder AND line STREQUAL "")
    string(APPEND kelpix_licence_text "\n .")
  elseif(kelpix_copyright_holder)
    string(APPEND kelpix_licence_text "\n ${line}")
  endif()
endforeach()
string(REGEX REPLACE "^\n \\." "" kelpix_licence_text "${kelpix_licence_text}")
file(WRITE ${CMAKE_BINARY_DIR}/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: kelpix\n\n"
     "Files: *\n"
     "Copyright: ${KELPIX_COPYRIGHT}\n"
     "License: Expat${kelpix_licence_text}\n")

# The bash completion, written from the program's own tables by a helper built for this host.
if(NOT CMAKE_CROSSCOMPILING)
  add_executable(kelpix-completion ${CMAKE_SOURCE_DIR}/tools/make_completion.cpp)
  target_link_libraries(kelpix-completion PRIVATE kelpix_core)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/kelpix.bash
                     COMMAND kelpix-completion ${CMAKE_SOURCE_DIR}/tools/kelpix-completion.bash ${CMAKE_BINARY_DIR}/kelpix.bash
                     DEPENDS kelpix-completion ${CMAKE_SOURCE_DIR}/tools/kelpix-completion.bash VERBATIM)
  add_custom_target(kelpix_completion ALL DEPENDS ${CMAKE_BINARY_DIR}/kelpix.bash)
  install(FILES ${CMAKE_BINARY_DIR}/kelpix.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME kelpix)
endif()

install(TARGETS kelpix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The package's maintainer is whoever makes the package, named as Debian's own tools name them
# (DEBFULLNAME and DEBEMAIL), else as git knows them in this tree, else the author of its last
# commit; -DKELPIX_MAINTAINER="Name <address>" names another.
set(KELPIX_MAINTAINER "" CACHE STRING "The Debian package's maintainer, \"Name <address>\"")
set(kelpix_maintainer "${KELPIX_MAINTAINER}")
if(NOT kelpix_maintainer AND DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(kelpix_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
endif()
find_package(Git QUIET)
if(NOT kelpix_maintainer AND GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} config user.name
                  OUTPUT_VARIABLE kelpix_git_name OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} config user.email
                  OUTPUT_VARIABLE kelpix_git_email OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(kelpix_git_name AND kelpix_git_email)
    set(kelpix_maintainer "${kelpix_git_name} <${kelpix_git_email}>")
  else()
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} log -1 "--format=%an <%ae>"
                    OUTPUT_VARIABLE kelpix_maintainer OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
if(NOT kelpix_maintainer)
  message(STATUS "No maintainer for the Debian package: -DKELPIX_MAINTAINER=\"Name <address>\" names one")
  set(kelpix_maintainer "the KELPIX authors")
endif()

set(CPACK_PACKAGE_NAME kelpix)
set(CPACK_PACKAGE_VERSION ${KELPIX_VERSION})
set(CPACK_PACKAGE_CONTACT "${kelpix_maintainer}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${kelpix_maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "add, replace, release and check the option ROMs of PC BIOS images")
set(CPACK_PACKAGE_DESCRIPTION [=[KELPIX edits the module chain of 128 KB and 256 KB PC system BIOS images, which
carry their option ROMs as LZH members, each with the real-mode address at
which the BIOS unpacks it. It adds a VGA or SCSI BIOS, an OEM logo bitmap, CPU
microcode, ACPI tables or any ROM at a load address, compressing it with its
own -lh5- encoder; replaces or releases a component's module; and lists every
module with the space used and left.

It also checks an image, decoding every module, and writes the modules out,
changing nothing. An edit is saved in one step, so that an image is never left
half written, and a damaged image is reported, not edited.]=])
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)  # the package's program without its symbol table, as Debian ships programs
# A dynamically linked kelpix needs the C++ runtime; dpkg-shlibdeps names the packages.
find_program(KELPIX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KELPIX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
