# vekk_embed(<target> <symbol> <file>)
#
# Links the bytes of <file> into <target> without turning them into C++ source: an assembler
# .incbin places them in read-only data, so large files (icons, compressed assets) cost nothing
# at compile time. The bytes are reachable as `std::string_view vekk::embedded::<symbol>()`, which
# the code that reads them declares itself.
function(vekk_embed target symbol file)
  get_filename_component(abs "${file}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${target}_${symbol}.cpp")
  file(CONFIGURE OUTPUT "${out}" CONTENT [=[
#include <cstddef>
#include <string_view>
__asm__(".section .rodata\n"
        ".balign 16\n"
        ".hidden vekk_embedded_@symbol@_begin\n"
        ".hidden vekk_embedded_@symbol@_end\n"
        "vekk_embedded_@symbol@_begin:\n"
        ".incbin \"@abs@\"\n"
        "vekk_embedded_@symbol@_end:\n"
        ".byte 0\n"
        ".previous\n");
extern "C" const char vekk_embedded_@symbol@_begin[];
extern "C" const char vekk_embedded_@symbol@_end[];
namespace vekk::embedded {
std::string_view @symbol@() noexcept {
  return {vekk_embedded_@symbol@_begin,
          static_cast<std::size_t>(vekk_embedded_@symbol@_end - vekk_embedded_@symbol@_begin)};
}
}  // namespace vekk::embedded
]=] @ONLY)
  set_source_files_properties("${out}" PROPERTIES OBJECT_DEPENDS "${abs}")
  target_sources(${target} PRIVATE "${out}")
endfunction()

# vekk_static_library(<name> <sources...>): a static library, or an empty one while a layer has
# no sources yet (an interface library cannot carry embedded data, so an empty unit is added).
function(vekk_static_library name)
  set(sources ${ARGN})
  if(NOT sources)
    set(empty "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
    file(WRITE "${empty}" "// ${name} has no sources of its own yet.\n")
    set(sources "${empty}")
  endif()
  add_library(${name} STATIC ${sources})
endfunction()
