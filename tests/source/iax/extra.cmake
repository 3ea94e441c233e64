# The voice stream's tests again under ThreadSanitizer, in a small build of their own.
add_test(NAME source/IaxVoiceUnderTsan
         COMMAND ${CMAKE_CTEST_COMMAND} --build-and-test ${KQ_TEST_DATA_DIR}/tsan_iax ${CMAKE_CURRENT_BINARY_DIR}/tsan_iax
                 --build-generator Ninja --build-noclean
                 --build-options -DKQ_SOURCE_DIR=${PROJECT_SOURCE_DIR} -DCMAKE_BUILD_TYPE=RelWithDebInfo
                                 -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                 --test-command iax_tsan_tests)
# The machine is shared: the build of the test takes three jobs, as every build here does.
set_tests_properties(source/IaxVoiceUnderTsan PROPERTIES TIMEOUT 900 LABELS tsan ENVIRONMENT CMAKE_BUILD_PARALLEL_LEVEL=3)
