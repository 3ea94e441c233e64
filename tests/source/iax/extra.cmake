# The voice stream's tests again under ThreadSanitizer, in a small build of their own.
add_test(NAME source/IaxVoiceUnderTsan
         COMMAND ${CMAKE_CTEST_COMMAND} --build-and-test ${KQ_TEST_DATA_DIR}/tsan_iax ${CMAKE_CURRENT_BINARY_DIR}/tsan_iax
                 --build-generator Ninja --build-noclean
                 --build-options -DKQ_SOURCE_DIR=${PROJECT_SOURCE_DIR} -DCMAKE_BUILD_TYPE=RelWithDebInfo
                                 -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                                 -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER} -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
                 --test-command iax_tsan_tests)
# The machine is shared: the build of the test takes three jobs, as every build here does.
set_tests_properties(source/IaxVoiceUnderTsan PROPERTIES TIMEOUT 900 LABELS tsan ENVIRONMENT CMAKE_BUILD_PARALLEL_LEVEL=3
                                                         COST 150)

# The far ends of the IAX2 tests, each a process of its own (the protocol core
# is one per process): a registrar and call peer on the core, and a second engine.
add_executable(kq_iax_peer ${CMAKE_CURRENT_LIST_DIR}/../../support/iax_peer/iax_peer_main.cpp)
target_link_libraries(kq_iax_peer PRIVATE kqengine)
add_executable(kq_engine_peer ${CMAKE_CURRENT_LIST_DIR}/../../support/iax_peer/engine_peer_main.cpp)
target_link_libraries(kq_engine_peer PRIVATE kqengine)
foreach(target ${KQ_TEST_TARGETS})
  add_dependencies(${target} kq_iax_peer kq_engine_peer)
  target_compile_definitions(${target} PRIVATE KQ_IAX_PEER_PROGRAM="$<TARGET_FILE:kq_iax_peer>"
                                               KQ_ENGINE_PEER_PROGRAM="$<TARGET_FILE:kq_engine_peer>")
endforeach()
