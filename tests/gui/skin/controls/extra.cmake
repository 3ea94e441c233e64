# Docking and the native controls run in a program of their own: after some of
# their windows (a page dragged out into a floating window, a text field shown,
# hidden and disabled) decorated windows of later tests in the same process were
# sometimes never mapped under a freshly started openbox.
include(${CMAKE_CURRENT_LIST_DIR}/../../support/gui_test_support.cmake)
find_package(X11 REQUIRED)
foreach(target ${KQ_TEST_TARGETS})
  target_link_libraries(${target} PRIVATE X11::X11)
endforeach()
