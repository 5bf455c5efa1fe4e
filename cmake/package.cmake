# What `cmake --install` puts beside the program, and the Debian package
# CPack makes of it (`cpack -G DEB` in the build directory; scripts/deb-test).
#
# The manual page is installed gzipped, as man finds it and as Debian wants
# it; gzip -n keeps the file's name and time out of the archive, so that two
# builds of one source give the same bytes. Bash and zsh completion go where
# each shell looks for them under the prefix. With KORVEX_DEBIAN_DOCS, the
# documents take the names Debian gives them: the licence as copyright, the
# news as changelog.gz, and a changelog.Debian.gz for the package itself.
option(KORVEX_DEBIAN_DOCS "Install README, licence and news under the names a Debian package gives them" OFF)
set(KORVEX_ZSH_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/zsh/site-functions" CACHE STRING
    "Where zsh completion is installed (Debian: share/zsh/vendor-completions)")
set(KORVEX_DEB_MAINTAINER "korvex maintainers <korvex@users.noreply.github.com>" CACHE STRING
    "Maintainer field of the Debian package: name and mail address")
set(KORVEX_HOMEPAGE "https://github.com/korvex/korvex" CACHE STRING
    "Homepage of the project, named by the packages")

find_program(KORVEX_GZIP gzip)
# Compresses SOURCE into the build directory as NAME.gz, at build time.
function(korvex_gzip source name)
  set(out ${CMAKE_BINARY_DIR}/packaged/${name}.gz)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaged)
  # The shell's redirection: both generators run the command through sh.
  add_custom_command(OUTPUT ${out}
    COMMAND ${KORVEX_GZIP} -9 -n -c ${source} > ${out}
    DEPENDS ${source}
    COMMENT "Compressing ${name}")
  set(KORVEX_GZIPPED ${KORVEX_GZIPPED} ${out} PARENT_SCOPE)
endfunction()

set(KORVEX_GZIPPED "")
if(KORVEX_GZIP AND NOT WIN32)
  korvex_gzip(${CMAKE_SOURCE_DIR}/doc/korvex.1 korvex.1)
  install(FILES ${CMAKE_BINARY_DIR}/packaged/korvex.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES doc/korvex.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES completion/korvex.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME korvex)
install(FILES completion/_korvex DESTINATION ${KORVEX_ZSH_COMPLETION_DIR})

if(KORVEX_DEBIAN_DOCS)
  if(NOT KORVEX_GZIP)
    message(FATAL_ERROR "KORVEX_DEBIAN_DOCS needs gzip")
  endif()
  # The package's own changelog: one entry for the version, dated by the
  # news file's heading of it.
  file(STRINGS ${CMAKE_SOURCE_DIR}/NEWS.md heading REGEX "^## ${KORVEX_VERSION} \\([0-9-]+\\)" LIMIT_COUNT 1)
  if(NOT heading MATCHES "\\(([0-9]+)-([0-9]+)-([0-9]+)\\)")
    message(FATAL_ERROR "NEWS.md has no heading \"## ${KORVEX_VERSION} (YYYY-MM-DD)\"")
  endif()
  set(y ${CMAKE_MATCH_1})
  set(m ${CMAKE_MATCH_2})
  set(d ${CMAKE_MATCH_3})
  # The date of the release, not of the build, in the changelog's own form.
  execute_process(COMMAND date -u -R -d "${y}-${m}-${d}" OUTPUT_VARIABLE KORVEX_RELEASE_DATE
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  configure_file(cmake/changelog.Debian.in ${CMAKE_BINARY_DIR}/packaged/changelog.Debian @ONLY)
  korvex_gzip(${CMAKE_BINARY_DIR}/packaged/changelog.Debian changelog.Debian)
  korvex_gzip(${CMAKE_SOURCE_DIR}/NEWS.md changelog)
  install(FILES README.md ${CMAKE_BINARY_DIR}/packaged/changelog.gz
                ${CMAKE_BINARY_DIR}/packaged/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
else()
  install(FILES README.md NEWS.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
if(KORVEX_GZIPPED)
  add_custom_target(korvex_packaged ALL DEPENDS ${KORVEX_GZIPPED})
endif()

set(CPACK_PACKAGE_NAME korvex)
set(CPACK_PACKAGE_VERSION ${KORVEX_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "turn observations into factor scores and factor scores back into data")
set(CPACK_PACKAGE_CONTACT "${KORVEX_DEB_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${KORVEX_HOMEPAGE}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The extended description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "korvex applies a factor score coefficient matrix, computed beforehand by a
factor analysis or a principal component analysis, to files of
observations, and writes one file of factor scores per data file; with -i
it turns score files back into data. Results are the same to the last bit
on every machine and thread count. It reads plain number rows and
delimited tables with a header line.")
include(CPack)
