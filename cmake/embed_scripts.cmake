# Writes the page scripts of SCRIPT_DIR (*.js) into OUTPUT as C++ raw string literals, one
# std::string_view per file, named after the file (link_click.js -> link_click), in the
# namespace lumerik::bridge::script_sources. Run at build time with cmake -P.
cmake_minimum_required(VERSION 3.25)

set(delimiter "lumerik_js")
file(GLOB scripts ${SCRIPT_DIR}/*.js)
list(SORT scripts)

set(body "")
foreach(script ${scripts})
  get_filename_component(name ${script} NAME_WE)
  if(NOT name MATCHES "^[a-z][a-z0-9_]*$")
    message(FATAL_ERROR "page script ${script}: the file name must be a C++ identifier")
  endif()
  file(READ ${script} text)
  string(FIND "${text}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "page script ${script} contains the raw string delimiter ${delimiter}")
  endif()
  string(APPEND body "extern const std::string_view ${name};\n")
  string(APPEND body "const std::string_view ${name} = R\"${delimiter}(${text})${delimiter}\";\n\n")
endforeach()

set(content "// Generated from bridge/scripts at build time. Do not edit.\n\n")
string(APPEND content "#include \"bridge/scripts/script_sources.h\"\n\nnamespace lumerik::bridge::script_sources {\n\n")
string(APPEND content "${body}}  // namespace lumerik::bridge::script_sources\n")

file(WRITE ${OUTPUT} "${content}")
