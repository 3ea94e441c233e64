include(${CMAKE_CURRENT_LIST_DIR}/../support/gui_test_support.cmake)
# The pack tests run the sealer and the command-line tools on its packs.
foreach(target ${KQ_TEST_TARGETS})
  add_dependencies(${target} kq-seal-skin-pack)
  target_compile_definitions(${target} PRIVATE KQ_SEAL_TOOL="$<TARGET_FILE:kq-seal-skin-pack>")
endforeach()
# Screenshots are read from the X server itself.
find_package(X11 REQUIRED)
foreach(target ${KQ_TEST_TARGETS})
  target_link_libraries(${target} PRIVATE X11::X11)
endforeach()
