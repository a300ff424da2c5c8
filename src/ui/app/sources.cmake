# Files of this folder, by library.
list(APPEND Q7320_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DesktopIdentity.h ${CMAKE_CURRENT_LIST_DIR}/DesktopIdentity.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Uabout.h ${CMAKE_CURRENT_LIST_DIR}/Uabout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Umain.h ${CMAKE_CURRENT_LIST_DIR}/Umain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Umain.ui
)
