# Files of this folder, by library.
list(APPEND Q7320_CLI_GUI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ChartSources.h ${CMAKE_CURRENT_LIST_DIR}/ChartSources.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GuiCommands.h ${CMAKE_CURRENT_LIST_DIR}/GuiCommands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Pictures.h ${CMAKE_CURRENT_LIST_DIR}/Pictures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlotCommand.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReportSubcommand.cpp
)
