# Writes the installed launcher, share/applications/<id>.desktop, from its template.
# Runs at install time, because only then is the prefix final (`cmake --install
# --prefix` overrides the configured one); the launcher names the executable by
# absolute path, so a menu entry works whatever the user's PATH is.
#
# In: FRAZOBOR_APP_ID, FRAZOBOR_LAUNCHER_TEMPLATE, FRAZOBOR_BINDIR, FRAZOBOR_DATADIR,
# and CMAKE_INSTALL_PREFIX as the install sets it.

include(${CMAKE_CURRENT_LIST_DIR}/DesktopEntry.cmake)

cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX NORMALIZE OUTPUT_VARIABLE prefix)
cmake_path(ABSOLUTE_PATH FRAZOBOR_BINDIR BASE_DIRECTORY "${prefix}" NORMALIZE
    OUTPUT_VARIABLE bindir)
cmake_path(ABSOLUTE_PATH FRAZOBOR_DATADIR BASE_DIRECTORY "${prefix}" NORMALIZE
    OUTPUT_VARIABLE datadir)
string(REGEX REPLACE "/$" "" bindir "${bindir}")

frazobor_desktop_exec("${bindir}/frazobor" FRAZOBOR_EXEC)
frazobor_desktop_string("${bindir}/frazobor" FRAZOBOR_TRYEXEC)
file(READ "${FRAZOBOR_LAUNCHER_TEMPLATE}" launcher)
string(CONFIGURE "${launcher}" launcher @ONLY)

# Written in place rather than staged and copied, so that two installs from one build
# tree at the same time cannot trip over a shared staging file. DESTDIR is honoured
# the way CMake's own install rules honour it: the launcher still names the final path.
set(destination "$ENV{DESTDIR}${datadir}/applications/${FRAZOBOR_APP_ID}.desktop")
if(NOT CMAKE_INSTALL_MESSAGE STREQUAL "NEVER")
    message(STATUS "Installing: ${destination}")
endif()
file(WRITE "${destination}" "${launcher}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${destination}")
