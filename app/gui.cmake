# The window program.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_executable(quorvat ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_link_libraries(quorvat PRIVATE quorvat_ui Qt6::Widgets)
