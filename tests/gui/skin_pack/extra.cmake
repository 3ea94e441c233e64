include(${CMAKE_CURRENT_LIST_DIR}/../support/gui_test_support.cmake)
# The tests read the pack the build sealed, with the build's key, and make
# its pictures and sounds again with the same tools to compare the bytes.
find_package(X11 REQUIRED)
foreach(target ${KQ_TEST_TARGETS})
  add_dependencies(${target} kq-default-skin kq-seal-skin-pack kq-make-skin-sounds)
  target_compile_definitions(${target} PRIVATE
    KQ_DEFAULT_SKIN_PACK="${KQ_DEFAULT_SKIN_PACK}"
    KQ_SKIN_PACK_KEY_FILE="${CMAKE_BINARY_DIR}/gui/SkinPackKey.pem"
    KQ_SKIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}/skin"
    KQ_SEAL_TOOL="$<TARGET_FILE:kq-seal-skin-pack>"
    KQ_SOUNDS_TOOL="$<TARGET_FILE:kq-make-skin-sounds>"
    KQ_RSVG_CONVERT="${KQ_RSVG_CONVERT}")
  target_link_libraries(${target} PRIVATE X11::X11)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../skin)
endforeach()
# The window sweep asks the X server about the windows' own X windows.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KQ_TEST_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
foreach(target ${KQ_TEST_TARGETS})
  target_link_libraries(${target} PRIVATE PkgConfig::KQ_TEST_GTK)
endforeach()
