# CO2 alerts: the rule (QtCore) and the tray icon with its settings dialog (widgets).
list(APPEND Q7320_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/Co2Alert.h ${CMAKE_CURRENT_LIST_DIR}/Co2Alert.cpp
)
