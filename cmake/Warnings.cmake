# Warnings every target of ours builds with; FRAZOBOR_WERROR turns them into errors (CI does).
add_library(frazobor_warnings INTERFACE)
target_compile_options(frazobor_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual
    $<$<BOOL:${FRAZOBOR_WERROR}>:-Werror>)
