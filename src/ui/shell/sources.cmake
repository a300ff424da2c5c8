# What windows and controllers are given: the context, the shell interface, the state,
# the settings store, the dialog service, the data folder.
list(APPEND Q7320_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AppContext.h
    ${CMAKE_CURRENT_LIST_DIR}/AppState.h
    ${CMAKE_CURRENT_LIST_DIR}/ChartFiles.h
    ${CMAKE_CURRENT_LIST_DIR}/DataFolder.h ${CMAKE_CURRENT_LIST_DIR}/DataFolder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DialogService.h ${CMAKE_CURRENT_LIST_DIR}/DialogService.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Settings.h ${CMAKE_CURRENT_LIST_DIR}/Settings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Shell.h
    ${CMAKE_CURRENT_LIST_DIR}/Uscope.h ${CMAKE_CURRENT_LIST_DIR}/Uscope.cpp
)
