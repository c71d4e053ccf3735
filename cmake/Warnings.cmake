# Warnings every target of ours builds with; FRAZOBOR_WERROR turns them into errors (CI does).
add_library(frazobor_warnings INTERFACE)
target_compile_options(frazobor_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual
    $<$<BOOL:${FRAZOBOR_WERROR}>:-Werror>)
# Qt API deprecated in or before the Qt we build with (6.4) is left out of Qt's headers,
# so using it fails the build instead of waiting for the Qt that removes it. Qt 6.4 reads
# QT_DISABLE_DEPRECATED_BEFORE, later ones QT_DISABLE_DEPRECATED_UP_TO; the two values
# leave out the same API.
target_compile_definitions(frazobor_warnings INTERFACE
    QT_DISABLE_DEPRECATED_BEFORE=0x060400
    QT_DISABLE_DEPRECATED_UP_TO=0x060400)
