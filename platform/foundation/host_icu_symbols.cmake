# Reads the ICU symbols a built module leaves undefined (ICU_MAJOR: ICU's major version) and
# writes, for the executable that loads it, a linker script that keeps them (EXTERN) and a
# dynamic list that exports them. Files are rewritten only when their text changes (so the host
# relinks only when the module's ICU use does).
# Usage: cmake -DNM=nm -DMODULE=lib.so -DICU_MAJOR=72 -DSCRIPT=out.ld -DLIST=out.list -P ...
execute_process(COMMAND ${NM} -D --undefined-only ${MODULE}
  OUTPUT_VARIABLE undefined RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot read the symbols of ${MODULE}")
endif()
string(REPLACE "\n" ";" lines "${undefined}")
set(symbols "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^ *[A-Za-z] +" "" symbol "${line}")
  string(REGEX REPLACE "@.*$" "" symbol "${symbol}")
  if(symbol MATCHES "icu_${ICU_MAJOR}" OR symbol MATCHES "_${ICU_MAJOR}$")
    list(APPEND symbols "${symbol}")
  endif()
endforeach()
list(REMOVE_DUPLICATES symbols)
list(SORT symbols)
if(symbols)
  string(REPLACE ";" "\n  " joined "${symbols}")
  set(script "EXTERN(\n  ${joined}\n)\n")
  string(REPLACE ";" ";\n  " exported "${symbols}")
  set(list "{\n  ${exported};\n};\n")
else()
  # A module whose linker left out all the code that uses ICU: nothing to keep or export. A
  # dynamic list cannot be empty; it names a symbol no program defines.
  set(script "")
  set(list "{\n  calmora_module_uses_no_icu;\n};\n")
endif()
foreach(pair "SCRIPT;script" "LIST;list")
  list(GET pair 0 path_var)
  list(GET pair 1 text_var)
  # A missing file is written even when its text is empty: the host's link names it.
  set(old "")
  if(EXISTS "${${path_var}}")
    file(READ "${${path_var}}" old)
  endif()
  if(NOT EXISTS "${${path_var}}" OR NOT old STREQUAL "${${text_var}}")
    file(WRITE "${${path_var}}" "${${text_var}}")
  endif()
endforeach()
