# Files of this folder, by library.
list(APPEND Q7320_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/Sqlite.h ${CMAKE_CURRENT_LIST_DIR}/Sqlite.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sample.h ${CMAKE_CURRENT_LIST_DIR}/Sample.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WallClock.h ${CMAKE_CURRENT_LIST_DIR}/WallClock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ArchiveSchema.h ${CMAKE_CURRENT_LIST_DIR}/ArchiveSchema.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Quarters.h ${CMAKE_CURRENT_LIST_DIR}/Quarters.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Archive.h ${CMAKE_CURRENT_LIST_DIR}/Archive.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Rooms.h ${CMAKE_CURRENT_LIST_DIR}/Rooms.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TableImport.h ${CMAKE_CURRENT_LIST_DIR}/TableImport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ImageSamples.h ${CMAKE_CURRENT_LIST_DIR}/ImageSamples.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TableChart.h ${CMAKE_CURRENT_LIST_DIR}/TableChart.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ArchiveFeed.h ${CMAKE_CURRENT_LIST_DIR}/ArchiveFeed.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ArchiveRange.h ${CMAKE_CURRENT_LIST_DIR}/ArchiveRange.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ArchiveExport.h ${CMAKE_CURRENT_LIST_DIR}/ArchiveExport.cpp
)
