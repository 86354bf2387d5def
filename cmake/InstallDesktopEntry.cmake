# Run by `cmake --install`: writes the desktop entry with the program's installed path in Exec, for
# the prefix of this installation (which --prefix may change after configuration). Expects
# LUMBRAKE_ENTRY_TEMPLATE and LUMBRAKE_BINDIR; CMAKE_INSTALL_PREFIX is the prefix being installed to.
if(IS_ABSOLUTE "${LUMBRAKE_BINDIR}")
  set(program "${LUMBRAKE_BINDIR}/lumbrake")
else()
  set(program "${CMAKE_INSTALL_PREFIX}/${LUMBRAKE_BINDIR}/lumbrake")
endif()
if(program MATCHES "[\n\r\t]")
  message(FATAL_ERROR "the program path holds a control character: ${program}")
endif()
# A quoted Exec argument: '"', '`', '$' and '\' take a backslash; then '%' is doubled (a single one
# starts a field code), and every '\' of the string value is doubled.
set(exec "${program}")
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "\"" "\\\"" exec "${exec}")
string(REPLACE "`" "\\`" exec "${exec}")
string(REPLACE "$" "\\$" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "${exec}")
set(LUMBRAKE_INSTALLED_PROGRAM "${exec}")

set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/Lumbrake.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${LUMBRAKE_ENTRY_TEMPLATE}" "${entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
