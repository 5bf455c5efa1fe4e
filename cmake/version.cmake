# Writes the build's version tag, date and time into a source file.
# Run at every build; the file is rewritten only when its text changes.
execute_process(COMMAND git describe --tags --long --always
                WORKING_DIRECTORY ${SRC}
                OUTPUT_VARIABLE tag OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET RESULT_VARIABLE rc)
# Without a tag, --always gives the bare commit id: count from the first
# commit instead, so the tag always reads TAG-COUNT-gCOMMIT.
if(rc EQUAL 0 AND NOT tag MATCHES "-g[0-9a-f]+$")
  execute_process(COMMAND git rev-list --count HEAD
                  WORKING_DIRECTORY ${SRC}
                  OUTPUT_VARIABLE count OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET)
  set(tag "v0.0-${count}-g${tag}")
endif()
if(NOT rc EQUAL 0 OR tag STREQUAL "")
  set(tag "v0.0-0-gunknown")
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
