# SPDX-License-Identifier: GPL-3.0-or-later
# Writing a file path into a desktop entry (.desktop) file, in POSIX shell. The install
# rules (InstallLauncher.cmake runs these functions) and the menu helper (configuring
# frazobor-add-to-menu pastes them in) both name the executable with them, so the
# launcher an install writes and the one the helper writes always read alike.

# Succeeds when a launcher line can name the path: a line break, tab or carriage return
# would end the line or make it run something else.
desktop_path_fits() {
    case $1 in
    *"
"* | *"$(printf '\t')"* | *"$(printf '\r')"*) return 1 ;;
    esac
    return 0
}

# The value of an Exec key that runs the program at $1 with no arguments. A path made
# only of letters, digits and "/._+-" goes in as it is; any other path is quoted, with
# the characters that stay special inside the quotes escaped. A literal "%" is doubled so
# it is not read as a field code, and, as in every string value, each backslash is
# doubled once more.
desktop_exec() {
    desktop_value=$1
    case $desktop_value in
    *[!A-Za-z0-9/._+-]*)
        desktop_value=\"$(printf '%s' "$desktop_value" | sed 's/[\\"`$]/\\&/g')\"
        ;;
    esac
    printf '%s' "$desktop_value" | sed 's/%/%%/g; s/\\/\\\\/g'
}

# The value of a plain string key (TryExec, Path) holding the path $1.
desktop_string() {
    printf '%s' "$1" | sed 's/\\/\\\\/g'
}
