# Files of this folder, by library.
list(APPEND Q7320_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RealTimeCore.h ${CMAKE_CURRENT_LIST_DIR}/RealTimeCore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RealTimeJournal.h ${CMAKE_CURRENT_LIST_DIR}/RealTimeJournal.cpp
)
