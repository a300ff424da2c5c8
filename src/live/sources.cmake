# Files of this folder, by library.
list(APPEND Q7320_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/LiveReading.h ${CMAKE_CURRENT_LIST_DIR}/LiveReading.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PollState.h
    ${CMAKE_CURRENT_LIST_DIR}/LiveSession.h ${CMAKE_CURRENT_LIST_DIR}/LiveSession.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Readout.h ${CMAKE_CURRENT_LIST_DIR}/Readout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DisplayGlyphs.h ${CMAKE_CURRENT_LIST_DIR}/DisplayGlyphs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PanelKeys.h ${CMAKE_CURRENT_LIST_DIR}/PanelKeys.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MeterIdentity.h ${CMAKE_CURRENT_LIST_DIR}/MeterIdentity.cpp
)
