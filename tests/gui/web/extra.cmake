include(${CMAKE_CURRENT_LIST_DIR}/../support/gui_test_support.cmake)
# The archive tests make their ZIP files with zlib.
if(TARGET kq_gui_web_tests)
  target_link_libraries(kq_gui_web_tests PRIVATE PkgConfig::KQ_ZLIB)
endif()
