# Resources (language table, icons, style sheets) are compiled into the program: nothing
# is read from the install folder at run time.
#
# orv_embed_resource(<target> <file> <function>)
# Adds to <target> a generated source that defines `std::string_view orv::<function>()`
# returning the bytes of <file>; the unit that uses it declares the function. The source is
# regenerated at build time whenever the file changes.
#
# This file is also the generator: run with `cmake -P` it writes the source.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${INPUT}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Twenty bytes a line keeps the generated file readable in a diff or an editor.
  string(REGEX REPLACE "((0x..,){20})" "\\1\n" bytes "${bytes}")
  get_filename_component(name "${INPUT}" NAME)
  file(WRITE "${OUTPUT}.tmp"
"// Generated from ${name} at build time; do not edit.
#include <string_view>

namespace orv {
namespace {
// The trailing zero keeps the array non-empty for an empty file; it is not part of the data.
const unsigned char kData[] = {
${bytes}0};
}  // namespace

std::string_view ${FUNCTION}() { return {reinterpret_cast<const char*>(kData), sizeof(kData) - 1}; }

}  // namespace orv
")
  file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.tmp")
  return()
endif()

set(ORV_RESOURCE_GENERATOR "${CMAKE_CURRENT_LIST_FILE}")

function(orv_embed_resource target file function)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/generated/${function}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" -DINPUT=${file} -DOUTPUT=${out} -DFUNCTION=${function}
            -P "${ORV_RESOURCE_GENERATOR}"
    DEPENDS "${file}" "${ORV_RESOURCE_GENERATOR}"
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
