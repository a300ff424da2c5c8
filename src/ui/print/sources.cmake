# Files of this folder, by library.
list(APPEND Q7320_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PrintCommands.h ${CMAKE_CURRENT_LIST_DIR}/PrintCommands.cpp
)
