# SPDX-License-Identifier: GPL-3.0-or-later
# CPack runs this after staging the Debian package's files and before packing them.
# CPack's own stripping leaves the compiler's .comment and .note sections in the
# executable; they are of no use at run time, and Debian's packaging tools drop them too.
#
# In: CPACK_TEMPORARY_INSTALL_DIRECTORY, CPACK_PACKAGING_INSTALL_PREFIX,
# CPACK_FRAZOBOR_STRIP (the toolchain's strip).

set(executable "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/frazobor")
if(NOT EXISTS "${executable}")
    message(FATAL_ERROR "The staged package has no executable at ${executable}")
endif()
execute_process(
    COMMAND "${CPACK_FRAZOBOR_STRIP}" --remove-section=.comment --remove-section=.note
        "${executable}"
    RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${CPACK_FRAZOBOR_STRIP} could not strip ${executable}")
endif()
