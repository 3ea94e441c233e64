include(${CMAKE_CURRENT_LIST_DIR}/../support/gui_test_support.cmake)
# The window tests reuse the skin tests' rig (skins made in the test, openbox,
# xdotool, screenshots read from the X server).
find_package(X11 REQUIRED)
foreach(target ${KQ_TEST_TARGETS})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../skin)
  # The call prompts run over the phone model of the app tests (stand-in engine, recording main window).
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../app)
  target_link_libraries(${target} PRIVATE X11::X11)
endforeach()
# The menu tests switch on the desktop setting that shows pictures in menus.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KQ_TEST_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
foreach(target ${KQ_TEST_TARGETS})
  target_link_libraries(${target} PRIVATE PkgConfig::KQ_TEST_GTK)
endforeach()
