include(${CMAKE_CURRENT_LIST_DIR}/../support/gui_test_support.cmake)
# The worker-stack test runs a real TLS handshake through the HTTP client library.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KQ_CURL_TEST REQUIRED IMPORTED_TARGET libcurl)
if(TARGET kq_gui_foundation_tests)
  target_link_libraries(kq_gui_foundation_tests PRIVATE PkgConfig::KQ_CURL_TEST)
endif()
# The window-placement test reads screenshots from the X server.
find_package(X11 REQUIRED)
if(TARGET kq_gui_foundation_tests)
  target_link_libraries(kq_gui_foundation_tests PRIVATE X11::X11)
endif()
