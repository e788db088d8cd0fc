# `cmake --install`: the product, its web-process extension, a desktop entry named after the
# identifier (written at install time: cmake/InstallDesktopEntry.cmake) and the icon in the
# hicolor theme. The program and the extension share a private folder (the shell loads the
# extension from beside the real executable); bin/ holds a link.
include(GNUInstallDirs)

file(READ ${PROJECT_SOURCE_DIR}/resources/shell.conf.json shell_conf_text)
string(JSON VEKK_IDENTIFIER GET "${shell_conf_text}" identifier)
string(JSON VEKK_PRODUCT_NAME GET "${shell_conf_text}" productName)
set(VEKK_BINARY vekk-ombrel)
set(private_dir ${CMAKE_INSTALL_LIBEXECDIR}/${VEKK_BINARY})

install(TARGETS vekk-ombrel RUNTIME DESTINATION ${private_dir})
install(TARGETS vekk-webext LIBRARY DESTINATION ${private_dir})
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK \"../${private_dir}/${VEKK_BINARY}\"
       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${VEKK_BINARY}\" SYMBOLIC)
  message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${VEKK_BINARY}\")
")

install(CODE "
  set(VEKK_ENTRY_TEMPLATE \"${PROJECT_SOURCE_DIR}/resources/desktop-entry.desktop.in\")
  set(VEKK_ENTRY_DIR \"${CMAKE_BINARY_DIR}/desktop-entry\")
  set(VEKK_PRODUCT_NAME \"${VEKK_PRODUCT_NAME}\")
  set(VEKK_IDENTIFIER \"${VEKK_IDENTIFIER}\")
  set(VEKK_BINARY \"${VEKK_BINARY}\")
  set(VEKK_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(VEKK_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake\")
")
install(FILES ${CMAKE_BINARY_DIR}/src/app/context/data/window_icon.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/512x512/apps
        RENAME ${VEKK_IDENTIFIER}.png)
