# Files of this folder, by library.
list(APPEND Q7320_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FileCommands.h ${CMAKE_CURRENT_LIST_DIR}/FileCommands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Uopensave.h ${CMAKE_CURRENT_LIST_DIR}/Uopensave.cpp
)
