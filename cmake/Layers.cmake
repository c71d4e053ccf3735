# SPDX-License-Identifier: GPL-3.0-or-later
# frazobor_export_layer(<target>)
# Lets whoever links <target> include its headers by their path from the repository
# root ("store/PhraseStore.h"), so that a file's dependencies on other layers read at its
# top. The include root exported is a folder of the build holding only this layer's
# folder (a link to it), not the repository root itself: a target sees exactly the layers
# it links, and a header of a layer above it does not resolve by accident.
# Layers: store/ -> trainer/ -> ui/ -> app/, each including only those to its left. A
# layer links the one below it PUBLIC only where its own headers show that layer
# (ui/TForm1.h shows the trainer, trainer/Trainer.h the store's StoreLocation), and
# PRIVATE otherwise, so a target sees no layer it does not ask for.
function(frazobor_export_layer target)
    get_filename_component(layer ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    set(root ${CMAKE_BINARY_DIR}/layers/${layer})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${layer} SYMBOLIC)
    target_include_directories(${target} PUBLIC ${root})
endfunction()
