# The GUI test programs: the GUI library and the shared GUI test set-up.
if(NOT TARGET kqguitestsupport)
  add_library(kqguitestsupport STATIC ${CMAKE_CURRENT_LIST_DIR}/gui_test_support.cpp)
  target_include_directories(kqguitestsupport PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(kqguitestsupport PUBLIC kqgui kqtestsupport GTest::gtest)
  target_compile_options(kqguitestsupport PRIVATE ${KQ_TEST_CODE_OPTIONS})
endif()
foreach(target ${KQ_TEST_TARGETS})
  # Whole archive: the test set-up registers itself from a static initialiser.
  target_link_libraries(${target} PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,kqguitestsupport> kqgui)
endforeach()
