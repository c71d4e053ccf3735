# SPDX-License-Identifier: GPL-3.0-or-later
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
# One way to write a text literal, enforced: QStringLiteral (or a QLatin1String or u""
# view) for a QString, never a const char* that Qt would decode behind the scenes; no
# QString turned back into a const char* or into a QUrl without saying how; and no
# connection to a lambda without a context object that ends it (Qt 6.7 and later check
# that one; 6.4 ignores the name).
target_compile_definitions(frazobor_warnings INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_CONTEXTLESS_CONNECT)
