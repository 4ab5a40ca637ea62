find_package(Qt6 REQUIRED COMPONENTS Test Widgets)
add_executable(ui_tests
  ui/ui_test_main.cpp
  ui/test_form1.cpp
  ui/test_intake_window.cpp
  ui/test_info.cpp
  ui/test_files.cpp
  ui/test_bad_inputs_window.cpp
)
target_link_libraries(ui_tests PRIVATE quorvat_ui Qt6::Test GTest::gtest)
target_compile_definitions(ui_tests PRIVATE NCONVERT_EXE="$<TARGET_FILE:nconvert>")
add_dependencies(ui_tests nconvert)
gtest_discover_tests(ui_tests
  DISCOVERY_TIMEOUT 60
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
)
