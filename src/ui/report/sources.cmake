# Files of this folder, by library.
list(APPEND Q7320_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PageDrawing.h ${CMAKE_CURRENT_LIST_DIR}/PageDrawing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PagePainter.h ${CMAKE_CURRENT_LIST_DIR}/PagePainter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PageStyle.h
    ${CMAKE_CURRENT_LIST_DIR}/ReportCommands.h ${CMAKE_CURRENT_LIST_DIR}/ReportCommands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReportDialog.h ${CMAKE_CURRENT_LIST_DIR}/ReportDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReportWriter.h ${CMAKE_CURRENT_LIST_DIR}/ReportWriter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RoomsReport.h ${CMAKE_CURRENT_LIST_DIR}/RoomsReport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VentilationSection.h ${CMAKE_CURRENT_LIST_DIR}/VentilationSection.cpp
)
