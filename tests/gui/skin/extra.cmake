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
# The window-utility tests read which widget holds the focus inside a window.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KQ_TEST_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
foreach(target ${KQ_TEST_TARGETS})
  target_link_libraries(${target} PRIVATE PkgConfig::KQ_TEST_GTK)
endforeach()
