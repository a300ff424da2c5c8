# Files of this folder, by library.
list(APPEND Q7320_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ChartModel.h ${CMAKE_CURRENT_LIST_DIR}/ChartModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChartThinning.h ${CMAKE_CURRENT_LIST_DIR}/ChartThinning.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TableGeometry.h ${CMAKE_CURRENT_LIST_DIR}/TableGeometry.cpp
)
