# Files of this folder, by library.
list(APPEND Q7320_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TrayAlerts.h ${CMAKE_CURRENT_LIST_DIR}/TrayAlerts.cpp
)
