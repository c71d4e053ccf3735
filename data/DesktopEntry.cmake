# Escaping a file path for a desktop entry (.desktop) file.

# The value of an Exec key that runs the program at `path` with no arguments. A path
# made only of letters, digits and "/._+-" goes in as it is; any other path is quoted,
# with the characters that stay special inside the quotes escaped. A literal "%" is
# doubled so it is not read as a field code, and, as in every string value, each
# backslash is doubled once more.
function(frazobor_desktop_exec path out)
    _frazobor_desktop_refuse_controls("${path}")
    set(value "${path}")
    if(NOT value MATCHES "^[A-Za-z0-9/._+-]+$")
        foreach(special "\\" "\"" "`" "$")
            string(REPLACE "${special}" "\\${special}" value "${value}")
        endforeach()
        set(value "\"${value}\"")
    endif()
    string(REPLACE "%" "%%" value "${value}")
    string(REPLACE "\\" "\\\\" value "${value}")
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

# The value of a plain string key (TryExec, Path) holding `path`.
function(frazobor_desktop_string path out)
    _frazobor_desktop_refuse_controls("${path}")
    string(REPLACE "\\" "\\\\" value "${path}")
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

# A line break, tab or carriage return cannot stand in an Exec line; such a prefix is
# refused rather than written into a launcher that would run something else.
function(_frazobor_desktop_refuse_controls path)
    string(ASCII 9 tab)
    string(ASCII 13 cr)
    if(path MATCHES "[\n${tab}${cr}]")
        message(FATAL_ERROR "A launcher cannot name this path, it holds a control character: ${path}")
    endif()
endfunction()
