# Files of this folder, by library.
list(APPEND Q7320_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ListTextReader.h ${CMAKE_CURRENT_LIST_DIR}/ListTextReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextFiles.h ${CMAKE_CURRENT_LIST_DIR}/TextFiles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TableReader.h ${CMAKE_CURRENT_LIST_DIR}/TableReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GraphFile.h ${CMAKE_CURRENT_LIST_DIR}/GraphFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CollectionFile.h ${CMAKE_CURRENT_LIST_DIR}/CollectionFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileNames.h ${CMAKE_CURRENT_LIST_DIR}/FileNames.cpp
)
