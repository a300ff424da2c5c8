# Files of this folder, by library.
list(APPEND Q7320_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/StudentT.h ${CMAKE_CURRENT_LIST_DIR}/StudentT.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Ventilation.h ${CMAKE_CURRENT_LIST_DIR}/Ventilation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VentilationTexts.h ${CMAKE_CURRENT_LIST_DIR}/VentilationTexts.cpp
)
