# Files of this folder, by library.
list(APPEND Q7320_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MeterInfo.h ${CMAKE_CURRENT_LIST_DIR}/MeterInfo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SetupFrames.h ${CMAKE_CURRENT_LIST_DIR}/SetupFrames.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SetupSession.h ${CMAKE_CURRENT_LIST_DIR}/SetupSession.cpp
)
