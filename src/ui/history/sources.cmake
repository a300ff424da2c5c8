# Files of this folder, by library.
list(APPEND Q7320_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ArchiveFeeder.h ${CMAKE_CURRENT_LIST_DIR}/ArchiveFeeder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Uhistory.h ${CMAKE_CURRENT_LIST_DIR}/Uhistory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Uhistory.ui
    ${CMAKE_CURRENT_LIST_DIR}/Urooms.h ${CMAKE_CURRENT_LIST_DIR}/Urooms.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Urooms.ui
)
