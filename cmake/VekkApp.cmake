# vekk_add_app(<target> DOCUMENTS <folder>)
#
# Builds one application from the documents of <folder>: its vekk.json always, and its shell
# configuration (shell.conf.json) and capability document (capability.json) when the folder has
# them, else the product's own from resources/. The application and the shell are libraries built
# once; a variant compiles only its embedded documents and links.
function(vekk_add_app target)
  cmake_parse_arguments(ARG "" "DOCUMENTS" "" ${ARGN})
  if(NOT ARG_DOCUMENTS)
    message(FATAL_ERROR "vekk_add_app(${target}): DOCUMENTS <folder> is required")
  endif()
  get_filename_component(docs "${ARG_DOCUMENTS}" ABSOLUTE)
  if(NOT EXISTS "${docs}/vekk.json")
    message(FATAL_ERROR "vekk_add_app(${target}): ${docs}/vekk.json does not exist")
  endif()
  set(shell_conf "${docs}/shell.conf.json")
  if(NOT EXISTS "${shell_conf}")
    set(shell_conf "${PROJECT_SOURCE_DIR}/resources/shell.conf.json")
  endif()
  set(capability "${docs}/capability.json")
  if(NOT EXISTS "${capability}")
    set(capability "${PROJECT_SOURCE_DIR}/resources/capability.json")
  endif()

  add_executable(${target} ${PROJECT_SOURCE_DIR}/src/app/main.cpp)
  vekk_embed(${target} vekk_json "${docs}/vekk.json")
  vekk_embed(${target} shell_conf_json "${shell_conf}")
  vekk_embed(${target} capability_json "${capability}")
  target_link_libraries(${target} PRIVATE vekk_app)
  # The shell loads its web-process extension from the executable's folder.
  add_dependencies(${target} vekk-webext)
endfunction()
