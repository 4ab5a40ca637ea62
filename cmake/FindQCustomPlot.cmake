# Finds QCustomPlot built for Qt 6 (library QCustomPlotQt6) and provides the
# imported target QCustomPlot::QCustomPlot, which brings its include folder,
# Qt Widgets and PrintSupport, and QCUSTOMPLOT_USE_LIBRARY (the header then
# declares the library's symbols as imported rather than defining them).
# Uses the package's own CMake files where it ships them, else looks for the
# header and the library.
include(FindPackageHandleStandardArgs)

find_package(Qt6 QUIET COMPONENTS Widgets PrintSupport)
find_package(QCustomPlotQt6 CONFIG QUIET)
if(TARGET QCustomPlotQt6::QCustomPlotQt6)
  get_target_property(QCustomPlot_INCLUDE_DIR QCustomPlotQt6::QCustomPlotQt6
                      INTERFACE_INCLUDE_DIRECTORIES)
  set(QCustomPlot_LIBRARY QCustomPlotQt6::QCustomPlotQt6)
else()
  find_path(QCustomPlot_INCLUDE_DIR qcustomplot.h PATH_SUFFIXES qcustomplot)
  find_library(QCustomPlot_LIBRARY NAMES QCustomPlotQt6)
endif()
find_package_handle_standard_args(QCustomPlot
  REQUIRED_VARS QCustomPlot_LIBRARY QCustomPlot_INCLUDE_DIR Qt6Widgets_FOUND Qt6PrintSupport_FOUND)

if(QCustomPlot_FOUND AND NOT TARGET QCustomPlot::QCustomPlot)
  add_library(QCustomPlot::QCustomPlot INTERFACE IMPORTED)
  set_target_properties(QCustomPlot::QCustomPlot PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${QCustomPlot_INCLUDE_DIR}"
    INTERFACE_COMPILE_DEFINITIONS QCUSTOMPLOT_USE_LIBRARY
    INTERFACE_LINK_LIBRARIES "${QCustomPlot_LIBRARY};Qt6::Widgets;Qt6::PrintSupport")
endif()
mark_as_advanced(QCustomPlot_INCLUDE_DIR QCustomPlot_LIBRARY)
