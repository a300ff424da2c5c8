# Files of this folder, by library.
list(APPEND Q7320_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/GraphStatistics.h ${CMAKE_CURRENT_LIST_DIR}/GraphStatistics.cpp
)
