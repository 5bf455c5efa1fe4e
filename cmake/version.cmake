# Writes the build's version tag, date and time into a source file.
# Run at every build; the file is rewritten only when its text changes.
#
# The version is the one line of VERSION at the top of the source tree. A
# build from a git checkout adds where it stands, as git describe would for
# a tag of that version: VERSION-COUNT-gCOMMIT, COUNT the commits since the
# one that set VERSION (or since the tag vVERSION, where there is one). A
# build from a source archive (git archive, a release tarball) has no
# history and says the plain version.
file(STRINGS ${SRC}/VERSION version LIMIT_COUNT 1)
string(STRIP "${version}" version)
set(tag "${version}")
# Only the source tree's own repository counts: an archive unpacked inside
# some other checkout must not take that checkout's commit.
execute_process(COMMAND git rev-parse --show-toplevel
                WORKING_DIRECTORY ${SRC}
                OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET RESULT_VARIABLE rc)
if(rc EQUAL 0)
  file(REAL_PATH "${top}" top)
  file(REAL_PATH "${SRC}" src_real)
endif()
if(rc EQUAL 0 AND top STREQUAL src_real)
  execute_process(COMMAND git describe --tags --long --match "v${version}"
                  WORKING_DIRECTORY ${SRC}
                  OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET RESULT_VARIABLE rc)
  if(rc EQUAL 0 AND described MATCHES "^v(.+-[0-9]+-g[0-9a-f]+)$")
    set(tag "${CMAKE_MATCH_1}")
  else()
    execute_process(COMMAND git rev-parse --short HEAD
                    WORKING_DIRECTORY ${SRC}
                    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET RESULT_VARIABLE rc)
    execute_process(COMMAND git log -1 --format=%H -- VERSION
                    WORKING_DIRECTORY ${SRC}
                    OUTPUT_VARIABLE since OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET)
    if(since STREQUAL "")
      set(range HEAD)  # VERSION not committed yet: every commit counts
    else()
      set(range "${since}..HEAD")
    endif()
    execute_process(COMMAND git rev-list --count ${range}
                    WORKING_DIRECTORY ${SRC}
                    OUTPUT_VARIABLE count OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET)
    if(rc EQUAL 0 AND commit MATCHES "^[0-9a-f]+$" AND count MATCHES "^[0-9]+$")
      set(tag "${version}-${count}-g${commit}")
    endif()
  endif()
endif()
string(TIMESTAMP month "%b")
string(TIMESTAMP day "%d")
math(EXPR day "${day}")
string(TIMESTAMP year "%Y")
string(TIMESTAMP clock "%H:%M:%S")
set(text "// Generated at build time; do not edit.\n#include \"version.h\"\nconst char korvex_version_tag[] = \"${tag}\";\nconst char korvex_build_date[] = \"${month} ${day} ${year}\";\nconst char korvex_build_time[] = \"${clock}\";\nconst char korvex_maintainer[] = \"${MAINTAINER}\";\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
