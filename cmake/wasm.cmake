# The WebAssembly build of korvex for the web page (web/), made with
# emscripten (scripts/web-build): the same sources on one thread, as a
# module that a Web Worker instantiates once per run. Included by
# CMakeLists.txt when the toolchain is emscripten's.
#
# korvex.js holds the program's code inside it (SINGLE_FILE), so the page
# fetches nothing and works from file:// as well as from a server; the
# worker calls main with the command line the page built. Memory grows as a
# run needs it, up to 2 GiB; input files are read piece by piece through
# WORKERFS (the browser's File objects), so a data file's size is not bounded
# by that memory.
set(KORVEX_WASM_FLAGS -fexceptions)
target_compile_options(korvex_core PRIVATE ${KORVEX_WASM_FLAGS}
                       -include ${CMAKE_SOURCE_DIR}/cmake/wasm_compat.h)
target_compile_options(korvex PRIVATE ${KORVEX_WASM_FLAGS}
                       -include ${CMAKE_SOURCE_DIR}/cmake/wasm_compat.h)
target_link_options(korvex PRIVATE
  ${KORVEX_WASM_FLAGS}
  -sMODULARIZE=1
  -sEXPORT_NAME=createKorvex
  -sENVIRONMENT=worker
  -sSINGLE_FILE=1
  -sINVOKE_RUN=0
  -sEXIT_RUNTIME=1
  -sALLOW_MEMORY_GROWTH=1
  -sMAXIMUM_MEMORY=2147483648
  -sDYNAMIC_EXECUTION=0
  -sFORCE_FILESYSTEM=1
  -lworkerfs.js
  "-sEXPORTED_RUNTIME_METHODS=['FS','callMain']")
