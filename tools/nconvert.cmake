find_package(Qt6 REQUIRED COMPONENTS Core Gui)
add_executable(nconvert
  nconvert/main.cpp
  nconvert/quantize.cpp
)
target_include_directories(nconvert PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/nconvert)
target_link_libraries(nconvert PRIVATE quorvat_io Qt6::Core Qt6::Gui)
set_target_properties(nconvert PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/app)
