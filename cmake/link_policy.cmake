# How the project's executables and modules link, in one place: what a process maps and
# relocates when it starts, and which copies of ICU, SQLite and the C++ runtime it holds.
# Included by the top-level CMakeLists before any target is made; used by widgets/, tools/,
# platform/ and the tests.
#
#   platform_icu, platform_sqlite      ICU and SQLite, shared or static by the linking target
#   calmora_static_runtime(target)     an executable of one request's life (extension, device)
#   calmora_module(target)             a module loaded only once a process needs it
#   calmora_module_icu_from_host(module host)   a module that such an executable loads

pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)

# Product code in sections of its own per function and object, so that links leave out what
# nothing uses (--gc-sections, see calmora_static_runtime). Sanitizer and fuzzing builds keep
# every function.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT CALMORA_SANITIZE AND NOT CALMORA_BUILD_FUZZERS)
  add_compile_options(-ffunction-sections -fdata-sections)
endif()

# ICU and SQLite for every target that links them (platform_icu, platform_sqlite): the shared
# libraries, or their static archives for an executable that asks with
# calmora_static_runtime(). A process started for one request (the extension, simdevice)
# then spends no time mapping and relocating libicu*, libsqlite3 and libstdc++: its own
# relocations are the only ones. The archives come first on the link line, so the shared
# libraries behind them are left out (--as-needed).
find_library(CALMORA_ICU_I18N_A libicui18n.a)
find_library(CALMORA_ICU_UC_A libicuuc.a)
find_library(CALMORA_ICU_DATA_A libicudata.a)
find_library(CALMORA_SQLITE3_A libsqlite3.a)
set(CALMORA_STATIC_RUNTIME_POSSIBLE OFF)
if(CALMORA_ICU_I18N_A AND CALMORA_ICU_UC_A AND CALMORA_ICU_DATA_A AND CALMORA_SQLITE3_A
   AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT CALMORA_SANITIZE AND NOT CALMORA_BUILD_FUZZERS)
  set(CALMORA_STATIC_RUNTIME_POSSIBLE ON)
endif()
set(static_head "$<BOOL:$<TARGET_PROPERTY:CALMORA_STATIC_RUNTIME>>")
set(icu_from_host "$<BOOL:$<TARGET_PROPERTY:CALMORA_ICU_FROM_HOST>>")
add_library(platform_icu INTERFACE)
target_link_libraries(platform_icu INTERFACE
  "$<${static_head}:${CALMORA_ICU_I18N_A};${CALMORA_ICU_UC_A};${CALMORA_ICU_DATA_A};${CMAKE_DL_LIBS};m>"
  "$<$<NOT:${icu_from_host}>:PkgConfig::ICU>")
add_library(platform_sqlite INTERFACE)
target_link_libraries(platform_sqlite INTERFACE
  "$<${static_head}:${CALMORA_SQLITE3_A};${CMAKE_DL_LIBS};m;Threads::Threads>" PkgConfig::SQLITE3)

# An executable of one request's life links ICU, SQLite and the C++ runtime statically (not in
# sanitizer and fuzzing builds, whose runtimes expect the shared ones). Modules it loads keep
# their own copies: only plain values cross, and exceptions never do. It is linked at a fixed
# address: a position-independent one has its pointer tables (ICU's, mostly) relocated by the
# loader on every start, and each page written that way is a page fault and a private copy,
# counted as the process's own dirty memory. The image loses its address randomization; its
# libraries, heap and stack keep theirs. Code nothing calls is left out (--gc-sections over the
# function-sectioned archives): fewer pages to map at each start. It names the C library's
# folder as its run path: the loader then opens the C and math libraries there instead of
# mapping its cache of every library and searching it; a library not found there is still
# looked up in the cache.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libc.so.6
  OUTPUT_VARIABLE calmora_libc OUTPUT_STRIP_TRAILING_WHITESPACE)
set(CALMORA_LIBC_DIR "")
if(IS_ABSOLUTE "${calmora_libc}" AND EXISTS "${calmora_libc}")
  get_filename_component(calmora_libc "${calmora_libc}" REALPATH)
  get_filename_component(CALMORA_LIBC_DIR "${calmora_libc}" DIRECTORY)
endif()
function(calmora_static_runtime target)
  if(CALMORA_STATIC_RUNTIME_POSSIBLE)
    set_target_properties(${target} PROPERTIES CALMORA_STATIC_RUNTIME ON)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--gc-sections
      -no-pie)
    if(CALMORA_LIBC_DIR)
      target_link_options(${target} PRIVATE "LINKER:-rpath,${CALMORA_LIBC_DIR}")
    endif()
  endif()
endfunction()

# A module beside the executables, which a process loads with device::moduleEntry
# (platform/device/module.h) only once it needs it: lib<target>.so in the output folder,
# showing only its exported entry; the static libraries it links stay inside it. A process that
# never draws, serves or transfers maps and relocates none of the libraries behind them.
function(calmora_module target)
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
  set_target_properties(${target} PROPERTIES
    PREFIX "lib" OUTPUT_NAME ${target}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# A module that `host` (an executable of calmora_static_runtime()) loads links no ICU of its own:
# one ICU per process, the host's. The drawing module calls none, so the host exports none; the
# module's link leaves nothing undefined, so that a module that comes to call ICU fails to link
# here rather than load a second ICU beside the host's. Its link leaves out code nothing calls,
# which is what leaves the platform layers' ICU calls out of it. It carries its own C++ runtime,
# hidden. Elsewhere the module links the shared ICU, as the host does.
function(calmora_module_icu_from_host module host)
  add_dependencies(${host} ${module})
  target_link_options(${module} PRIVATE -Wl,--no-undefined)
  if(NOT CALMORA_STATIC_RUNTIME_POSSIBLE)
    return()
  endif()
  set_target_properties(${module} PROPERTIES CALMORA_ICU_FROM_HOST ON)
  target_link_options(${module} PRIVATE -static-libstdc++ -static-libgcc -Wl,--gc-sections)
endfunction()
