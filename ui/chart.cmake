# The history chart adapter over QCustomPlot.
find_package(Qt6 REQUIRED COMPONENTS Widgets PrintSupport)
find_library(QCUSTOMPLOT_LIB NAMES QCustomPlotQt6 REQUIRED)

add_library(quorvat_chart STATIC
  ${CMAKE_CURRENT_LIST_DIR}/chartadapter.h
  ${CMAKE_CURRENT_LIST_DIR}/chartadapter.cpp
)
target_include_directories(quorvat_chart PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(quorvat_chart PUBLIC QCUSTOMPLOT_USE_LIBRARY)
target_link_libraries(quorvat_chart PUBLIC quorvat_core Qt6::Widgets Qt6::PrintSupport
                                           ${QCUSTOMPLOT_LIB})
