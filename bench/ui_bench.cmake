find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_executable(bench_paste ${CMAKE_CURRENT_LIST_DIR}/bench_paste.cpp)
target_link_libraries(bench_paste PRIVATE quorvat_ui Qt6::Widgets benchmark::benchmark)
