# kq_add_gtest_suites(<program> <name prefix> <test properties>...)
# Registers a gtest program's tests with ctest, one test per suite (see suite_tests.cmake).
# After each link the program lists its tests into <program>_tests.txt; ctest reads
# that list when it starts, so adding a test needs no new cmake run.
function(kq_add_gtest_suites target prefix)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_tests.txt)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:${target}> -D OUT=${list_file}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/list_tests.cmake
    VERBATIM)
  set(properties ${ARGN} WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  list(JOIN properties "\" \"" quoted)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(kq_program \"$<TARGET_FILE:${target}>\")
set(kq_list \"${list_file}\")
set(kq_prefix \"${prefix}\")
set(kq_properties \"${quoted}\")
set(kq_source_dir \"${PROJECT_SOURCE_DIR}\")
include(\"${CMAKE_CURRENT_FUNCTION_LIST_DIR}/suite_tests.cmake\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
