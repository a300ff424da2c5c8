# Files of this folder, by library.
list(APPEND Q7320_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DataSetStore.h ${CMAKE_CURRENT_LIST_DIR}/LoggerTexts.h
    ${CMAKE_CURRENT_LIST_DIR}/MemoryDecoder.h ${CMAKE_CURRENT_LIST_DIR}/MemoryDecoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DataSetTexts.h ${CMAKE_CURRENT_LIST_DIR}/DataSetTexts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ListTableModel.h ${CMAKE_CURRENT_LIST_DIR}/ListTableModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MemoryReader.h ${CMAKE_CURRENT_LIST_DIR}/MemoryReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TableToGraph.h ${CMAKE_CURRENT_LIST_DIR}/TableToGraph.cpp
)
