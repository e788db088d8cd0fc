# vekk_add_app(<target> DOCUMENTS <folder>)
#
# Builds one application from the documents of <folder>: its application configuration
# (vekk.json), shell configuration (shell.conf.json) and capability document (capability.json).
# The folder gives each of them either whole, as <name>.json, embedded as it stands (the product's
# own in resources/, and the deliberately broken documents of start-up tests), or as an override,
# <name>.override.json, with only what it changes: cmake/MergeDocument.cmake (which defines the
# merge) merges it onto the product's document at build time, so a setting added to the product's
# document reaches every variant. A document the folder does not give is the product's own.
# The documents embedded into <target> are written to <build>/documents/<target>/, where tests read
# what a variant was built with. The application and the shell are libraries built once; a
# variant compiles only its embedded documents and links.
function(vekk_add_app target)
  cmake_parse_arguments(ARG "" "DOCUMENTS" "" ${ARGN})
  if(NOT ARG_DOCUMENTS)
    message(FATAL_ERROR "vekk_add_app(${target}): DOCUMENTS <folder> is required")
  endif()
  get_filename_component(docs "${ARG_DOCUMENTS}" ABSOLUTE)
  if(NOT EXISTS "${docs}/vekk.json" AND NOT EXISTS "${docs}/vekk.override.json")
    message(FATAL_ERROR
      "vekk_add_app(${target}): ${docs} has neither vekk.json nor vekk.override.json")
  endif()

  add_executable(${target} ${PROJECT_SOURCE_DIR}/src/app/main.cpp)
  set(out_dir "${CMAKE_BINARY_DIR}/documents/${target}")
  foreach(pair vekk:vekk_json shell.conf:shell_conf_json capability:capability_json)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 name)
    list(GET pair 1 symbol)
    set(shipped "${PROJECT_SOURCE_DIR}/resources/${name}.json")
    set(whole "${docs}/${name}.json")
    set(override "${docs}/${name}.override.json")
    set(document "${out_dir}/${name}.json")
    if(EXISTS "${whole}" AND EXISTS "${override}")
      message(FATAL_ERROR "vekk_add_app(${target}): ${docs} gives ${name} both whole and as an override")
    elseif(EXISTS "${override}")
      add_custom_command(OUTPUT "${document}"
        COMMAND ${CMAKE_COMMAND} -DSHIPPED=${shipped} -DOVERRIDE=${override} -DOUTPUT=${document}
                -P ${PROJECT_SOURCE_DIR}/cmake/MergeDocument.cmake
        DEPENDS "${shipped}" "${override}" "${PROJECT_SOURCE_DIR}/cmake/MergeDocument.cmake"
        COMMENT "Merging ${name}.override.json of ${target}"
        VERBATIM)
    else()
      if(NOT EXISTS "${whole}")
        set(whole "${shipped}")
      endif()
      add_custom_command(OUTPUT "${document}"
        COMMAND ${CMAKE_COMMAND} -E copy "${whole}" "${document}"
        DEPENDS "${whole}"
        VERBATIM)
    endif()
    # Listed as a source so that the target waits for the command; the embedding's object file
    # depends on the file's bytes.
    target_sources(${target} PRIVATE "${document}")
    vekk_embed(${target} ${symbol} "${document}")
  endforeach()
  target_link_libraries(${target} PRIVATE vekk_app)
  # The shell loads its web-process extension from the executable's folder.
  add_dependencies(${target} vekk-webext)
endfunction()
