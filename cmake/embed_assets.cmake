# Writes OUTPUT, a C++ source defining tune::page_html(), page_script() and
# page_style() as the texts of HTML, SCRIPT and STYLE (raw string literals,
# so the files are kept byte for byte).
set(delimiter "tune_page_asset")
set(text "// Generated from src/tune/page/ by cmake/embed_assets.cmake.\n#include \"tune/page_assets.hpp\"\n\nnamespace chiextract::tune {\n")
foreach(pair "page_html;${HTML}" "page_script;${SCRIPT}" "page_style;${STYLE}")
  list(GET pair 0 function)
  list(GET pair 1 file)
  file(READ "${file}" content)
  string(FIND "${content}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the literal's delimiter")
  endif()
  string(APPEND text "\nstd::string_view ${function}() {\n  return R\"${delimiter}(${content})${delimiter}\";\n}\n")
endforeach()
string(APPEND text "\n}  // namespace chiextract::tune\n")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
