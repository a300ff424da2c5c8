# The monitoring service: QtCore, QtNetwork, libmosquitto and libsystemd over the core library;
# no widgets.
list(APPEND Q7320_SERVICE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MeterStatus.h ${CMAKE_CURRENT_LIST_DIR}/MeterStatus.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Metrics.h ${CMAKE_CURRENT_LIST_DIR}/Metrics.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HttpServer.h ${CMAKE_CURRENT_LIST_DIR}/HttpServer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Passwords.h ${CMAKE_CURRENT_LIST_DIR}/Passwords.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MqttMessages.h ${CMAKE_CURRENT_LIST_DIR}/MqttMessages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MqttLink.h ${CMAKE_CURRENT_LIST_DIR}/MqttLink.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MeterPoller.h ${CMAKE_CURRENT_LIST_DIR}/MeterPoller.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ArchiveWriter.h ${CMAKE_CURRENT_LIST_DIR}/ArchiveWriter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HistoryApi.h ${CMAKE_CURRENT_LIST_DIR}/HistoryApi.cpp
    ${CMAKE_CURRENT_LIST_DIR}/service.qrc
    ${CMAKE_CURRENT_LIST_DIR}/MonitorService.h ${CMAKE_CURRENT_LIST_DIR}/MonitorService.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SystemdNotify.h ${CMAKE_CURRENT_LIST_DIR}/SystemdNotify.cpp
)
