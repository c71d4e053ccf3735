# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the installed launcher, share/applications/<id>.desktop, from the package's
# launcher (which runs "frazobor" from PATH) with Exec and TryExec naming this install's
# executable. Runs at install time, because only then is the prefix final (`cmake --install
# --prefix` overrides the configured one); the launcher names the executable by
# absolute path, so a menu entry works whatever the user's PATH is.
#
# In: FRAZOBOR_APP_ID, FRAZOBOR_LAUNCHER_TEMPLATE, FRAZOBOR_BINDIR, FRAZOBOR_DATADIR,
# and CMAKE_INSTALL_PREFIX as the install sets it.

# The values that name the executable come from the shell functions the menu helper
# writes its launchers with (desktop-entry.sh).
set(entry_functions "${CMAKE_CURRENT_LIST_DIR}/desktop-entry.sh")
function(frazobor_desktop_value function path out)
    execute_process(
        COMMAND sh -c ". \"$1\" && $2 \"$3\"" sh "${entry_functions}" ${function} "${path}"
        OUTPUT_VARIABLE value
        RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "A launcher cannot name this path (${function} failed): ${path}")
    endif()
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX NORMALIZE OUTPUT_VARIABLE prefix)
cmake_path(ABSOLUTE_PATH FRAZOBOR_BINDIR BASE_DIRECTORY "${prefix}" NORMALIZE
    OUTPUT_VARIABLE bindir)
cmake_path(ABSOLUTE_PATH FRAZOBOR_DATADIR BASE_DIRECTORY "${prefix}" NORMALIZE
    OUTPUT_VARIABLE datadir)
string(REGEX REPLACE "/$" "" bindir "${bindir}")

set(executable "${bindir}/frazobor")
# A control character is refused rather than written into a launcher that would run
# something else.
execute_process(COMMAND sh -c ". \"$1\" && desktop_path_fits \"$2\"" sh "${entry_functions}"
    "${executable}" RESULT_VARIABLE unfit)
if(unfit)
    message(FATAL_ERROR "A launcher cannot name this path, it holds a control character: ${executable}")
endif()
frazobor_desktop_value(desktop_exec "${executable}" FRAZOBOR_EXEC)
frazobor_desktop_value(desktop_string "${executable}" FRAZOBOR_TRYEXEC)
file(READ "${FRAZOBOR_LAUNCHER_TEMPLATE}" launcher)
foreach(key Exec TryExec)
    string(REGEX MATCHALL "\n${key}=frazobor\n" found "${launcher}")
    list(LENGTH found count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "${FRAZOBOR_LAUNCHER_TEMPLATE} must have one line ${key}=frazobor")
    endif()
endforeach()
# The value goes in through a placeholder, so that a "\" or "&" in the path stays as is.
string(REPLACE "\nExec=frazobor\n" "\nExec=@FRAZOBOR_EXEC@\n" launcher "${launcher}")
string(REPLACE "\nTryExec=frazobor\n" "\nTryExec=@FRAZOBOR_TRYEXEC@\n" launcher "${launcher}")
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
