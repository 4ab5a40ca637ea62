find_package(Qt6 REQUIRED COMPONENTS Test Widgets)
add_executable(chart_tests
  chart/chart_test_main.cpp
  chart/test_chartadapter.cpp
  chart/test_plotchannel.cpp
)
target_link_libraries(chart_tests PRIVATE quorvat_chart Qt6::Test GTest::gtest)
gtest_discover_tests(chart_tests
  DISCOVERY_TIMEOUT 60
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
)
