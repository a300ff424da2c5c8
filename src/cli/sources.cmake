# Files of this folder, by library:
#   Q7320_CLI_SOURCES       - the command line over the core library (no GUI)
#   Q7320_CLI_GUI_SOURCES   - its drawing commands and the window's start files
#   Q7320_CLI_SERVE_SOURCES - the serve command over the service library (no GUI)
list(APPEND Q7320_CLI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CliSupport.h ${CMAKE_CURRENT_LIST_DIR}/CliSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CommandLine.h ${CMAKE_CURRENT_LIST_DIR}/CommandLine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Input.h
    ${CMAKE_CURRENT_LIST_DIR}/Inputs.h ${CMAKE_CURRENT_LIST_DIR}/Inputs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ArchiveInput.h ${CMAKE_CURRENT_LIST_DIR}/ArchiveInput.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ArchiveCommand.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RoomsCommand.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileSubcommands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ListCommand.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MeterSubcommands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Subcommands.h
    ${CMAKE_CURRENT_LIST_DIR}/VentilationCommand.cpp
)
