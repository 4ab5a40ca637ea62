if(TARGET quorvat_chart)
  add_executable(bench_chart bench_chart.cpp)
  target_link_libraries(bench_chart PRIVATE quorvat_chart benchmark::benchmark)
endif()
