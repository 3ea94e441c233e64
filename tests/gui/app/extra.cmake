include(${CMAKE_CURRENT_LIST_DIR}/../support/gui_test_support.cmake)
