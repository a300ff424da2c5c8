# Files of this folder, by library.
list(APPEND Q7320_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/LiveMonitor.h ${CMAKE_CURRENT_LIST_DIR}/LiveMonitor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Upanel.h ${CMAKE_CURRENT_LIST_DIR}/Upanel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Upanel.ui
)
