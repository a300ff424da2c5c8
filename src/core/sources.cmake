# Helpers every layer uses: date-time and number texts, layout arithmetic, help page
# lookup, the command line's notes, the limits of a reading and of a room, a room's fields and
# its occupied hours, a reading's marks, flags, units and times. QtCore only.
list(APPEND Q7320_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ChartState.h ${CMAKE_CURRENT_LIST_DIR}/ChartState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NullValue.h
    ${CMAKE_CURRENT_LIST_DIR}/Reading.h ${CMAKE_CURRENT_LIST_DIR}/Reading.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SafeFile.h ${CMAKE_CURRENT_LIST_DIR}/SafeFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextLines.h ${CMAKE_CURRENT_LIST_DIR}/TextLines.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DateTimeText.h
    ${CMAKE_CURRENT_LIST_DIR}/DateTimeText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NumberText.h
    ${CMAKE_CURRENT_LIST_DIR}/NumberText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TileLayout.h
    ${CMAKE_CURRENT_LIST_DIR}/TileLayout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HelpPage.h
    ${CMAKE_CURRENT_LIST_DIR}/HelpPage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Notes.h
    ${CMAKE_CURRENT_LIST_DIR}/Notes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Result.h
    ${CMAKE_CURRENT_LIST_DIR}/HeldFiles.h
    ${CMAKE_CURRENT_LIST_DIR}/HeldFiles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VectorState.h
    ${CMAKE_CURRENT_LIST_DIR}/VectorState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Limits.h
    ${CMAKE_CURRENT_LIST_DIR}/Limits.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RoomFields.h
    ${CMAKE_CURRENT_LIST_DIR}/RoomFields.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Schedule.h
    ${CMAKE_CURRENT_LIST_DIR}/Schedule.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ThreadPriority.h
    ${CMAKE_CURRENT_LIST_DIR}/ThreadPriority.cpp
)
