# Runs at install time (cmake --install, CPack): writes the launcher entry with
# the executable's full path under the prefix being installed into.
# Set before: SONAVEL_ENTRY_TEMPLATE, SONAVEL_ENTRY_DIR, SONAVEL_BIN_DIR, SONAVEL_ICON_NAME.
set(SONAVEL_DESKTOP_TRYEXEC "${CMAKE_INSTALL_PREFIX}/${SONAVEL_BIN_DIR}/sonavel")
set(SONAVEL_DESKTOP_EXEC "${SONAVEL_DESKTOP_TRYEXEC}")
# Exec is split at spaces and several other characters would need quoting.
if(NOT SONAVEL_DESKTOP_EXEC MATCHES "^[-A-Za-z0-9/._+]+$")
  message(FATAL_ERROR "The launcher entry cannot name an executable under '${CMAKE_INSTALL_PREFIX}': "
                      "use a prefix of letters, digits and / . _ + -")
endif()
set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${SONAVEL_ENTRY_DIR}/sonavel.ambient.app.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${SONAVEL_ENTRY_TEMPLATE}" "${entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
