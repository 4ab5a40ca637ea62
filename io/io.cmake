add_library(quorvat_io STATIC
  atomicwrite.cpp
  config.cpp
  snapshot.cpp
  screenshot.cpp
  converter.cpp
  csvexport.cpp
)
target_include_directories(quorvat_io PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quorvat_io PUBLIC quorvat_core Qt6::Core Qt6::Gui)
