include(${CMAKE_CURRENT_LIST_DIR}/../support/gui_test_support.cmake)
# The window tests reuse the skin tests' rig (skins made in the test, openbox,
# xdotool, screenshots read from the X server).
find_package(X11 REQUIRED)
foreach(target ${KQ_TEST_TARGETS})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../skin)
  target_link_libraries(${target} PRIVATE X11::X11)
endforeach()
# The menu tests switch on the desktop setting that shows pictures in menus.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KQ_TEST_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
foreach(target ${KQ_TEST_TARGETS})
  target_link_libraries(${target} PRIVATE PkgConfig::KQ_TEST_GTK)
endforeach()
# The program tests start the program itself, which finds the default skin pack
# and its key beside it.
foreach(target ${KQ_TEST_TARGETS})
  add_dependencies(${target} kavrinquorvel kq-default-skin)
  target_compile_definitions(${target} PRIVATE KQ_PROGRAM="$<TARGET_FILE:kavrinquorvel>")
endforeach()
# The main window tests in this process read the default pack with the build's key.
foreach(target ${KQ_TEST_TARGETS})
  target_compile_definitions(${target} PRIVATE
    KQ_DEFAULT_SKIN_PACK="${KQ_DEFAULT_SKIN_PACK}"
    KQ_SKIN_PACK_KEY_FILE="${CMAKE_BINARY_DIR}/gui/SkinPackKey.pem"
    KQ_SKIN_STAGE="${KQ_DEFAULT_SKIN_STAGE}"
    KQ_SEAL_TOOL="$<TARGET_FILE:kq-seal-skin-pack>"
    KQ_PACK_PUBLIC_KEY="${CMAKE_BINARY_DIR}/gui/SkinPackKey.pub.pem")
  add_dependencies(${target} kq-seal-skin-pack)
endforeach()
