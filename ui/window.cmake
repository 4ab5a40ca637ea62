# The main window (Form1) and the About dialog (Info).
add_library(quorvat_ui STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/form1.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/form1.h
  ${CMAKE_CURRENT_SOURCE_DIR}/form1layout.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/form1outputs.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/windowstyle.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/windowstyle.h
  ${CMAKE_CURRENT_SOURCE_DIR}/info.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/info.h
  ${CMAKE_CURRENT_SOURCE_DIR}/resources/info.qrc
)
set_target_properties(quorvat_ui PROPERTIES AUTORCC ON)
target_include_directories(quorvat_ui PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quorvat_ui PUBLIC quorvat_core quorvat_io Qt6::Widgets)
if(TARGET quorvat_chart)
  target_link_libraries(quorvat_ui PUBLIC quorvat_chart)
  target_compile_definitions(quorvat_ui PUBLIC QUORVAT_HAVE_CHART)
endif()
