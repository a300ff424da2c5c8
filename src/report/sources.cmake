# Files of this folder, by library.
list(APPEND Q7320_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AirQuality.h ${CMAKE_CURRENT_LIST_DIR}/AirQuality.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Thresholds.h ${CMAKE_CURRENT_LIST_DIR}/Thresholds.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReportSource.h ${CMAKE_CURRENT_LIST_DIR}/ReportSource.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReportTexts.h ${CMAKE_CURRENT_LIST_DIR}/ReportTexts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Rules.h ${CMAKE_CURRENT_LIST_DIR}/Rules.cpp
)
