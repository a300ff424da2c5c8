# Files of this folder, by library.
list(APPEND Q7320_CLI_SERVE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ServeCommand.cpp
)
