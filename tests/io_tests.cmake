find_package(Qt6 REQUIRED COMPONENTS Core Gui Test)
add_executable(io_tests
  io/test_config.cpp
  io/test_snapshot.cpp
  io/test_screenshot.cpp
  io/test_nconvert.cpp
  io/test_converter.cpp
  io/test_csvexport.cpp
  io/io_test_main.cpp
)
target_link_libraries(io_tests PRIVATE quorvat_io Qt6::Core Qt6::Gui Qt6::Test GTest::gtest)
target_compile_definitions(io_tests PRIVATE NCONVERT_EXE="$<TARGET_FILE:nconvert>")
add_dependencies(io_tests nconvert)
gtest_discover_tests(io_tests
  DISCOVERY_TIMEOUT 60
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
)
