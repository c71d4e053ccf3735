# SPDX-License-Identifier: GPL-3.0-or-later
# CPack runs this after staging the archive's files and before packing them. The install
# rules wrote the staged launcher with the staging folder as its Exec; nobody knows yet
# where the archive will be unpacked, so the archived launcher runs "frazobor" from
# PATH instead, and TryExec keeps it out of the menu until that resolves (an archive
# unpacked straight into ~/.local). bin/frazobor-add-to-menu writes the absolute path
# of the unpacked copy.
#
# In: CPACK_TEMPORARY_INSTALL_DIRECTORY, CPACK_FRAZOBOR_ARCHIVE_LAUNCHER (relative to it).

set(launcher "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${CPACK_FRAZOBOR_ARCHIVE_LAUNCHER}")
if(NOT EXISTS "${launcher}")
    message(FATAL_ERROR "The staged archive has no launcher at ${launcher}")
endif()
file(READ "${launcher}" text)
foreach(key Exec TryExec)
    string(REGEX REPLACE "\n${key}=[^\n]*" "\n${key}=frazobor" text "${text}")
endforeach()
file(WRITE "${launcher}" "${text}")
