# Build-time data of the application context. vekk-resgen, a host program built here, draws the
# two icons and compresses and hashes cli.js; the results are embedded into vekk_resources with
# vekk_embed, so the program carries them in its read-only data and never reads a file for them.
set(context_data ${PROJECT_SOURCE_DIR}/resources/context)
set(context_out ${CMAKE_CURRENT_BINARY_DIR}/data)

file(GLOB resgen_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/gen/*.cpp)
add_executable(vekk-resgen ${resgen_sources})
target_include_directories(vekk-resgen PRIVATE ${PROJECT_SOURCE_DIR}/src)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(vekk-resgen PRIVATE PkgConfig::GLIB PkgConfig::BROTLI PkgConfig::CAIRO)
# A build tool, not part of the product: keep it out of the folder of executables.
set_target_properties(vekk-resgen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

set(context_outputs
  ${context_out}/window_icon.rgba
  ${context_out}/tray_icon.rgba
  ${context_out}/cli.js.br
  ${context_out}/cli.js.csp-hash)
add_custom_command(
  OUTPUT ${context_outputs} ${context_out}/window_icon.png ${context_out}/tray_icon.png
  COMMAND vekk-resgen ${context_data}/cli.js ${context_out}
  DEPENDS vekk-resgen ${context_data}/cli.js
  COMMENT "Generating the application context's icons and assets"
  VERBATIM)
add_custom_target(vekk_context_data DEPENDS ${context_outputs})
add_dependencies(vekk_resources vekk_context_data)

vekk_embed(vekk_resources context_window_icon_rgba ${context_out}/window_icon.rgba)
vekk_embed(vekk_resources context_tray_icon_rgba ${context_out}/tray_icon.rgba)
vekk_embed(vekk_resources context_cli_js_br ${context_out}/cli.js.br)
vekk_embed(vekk_resources context_cli_js_csp_hash ${context_out}/cli.js.csp-hash)
