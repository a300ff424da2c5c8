# Files of this folder, by library.
list(APPEND Q7320_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DataLogger.h ${CMAKE_CURRENT_LIST_DIR}/DataLogger.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Ulist.h ${CMAKE_CURRENT_LIST_DIR}/Ulist.cpp
)
