# The fax document tests write their TIFF fixtures with libtiff.
target_link_libraries(kq_source_api_tests PRIVATE PkgConfig::KQ_TIFF)

# The audio slot tests find the in-memory sound card mixer of the audio tests.
add_dependencies(kq_source_api_tests asound_module_ctl_kqtest)
target_compile_definitions(kq_source_api_tests PRIVATE KQ_ALSA_CTL_PLUGIN="$<TARGET_FILE:asound_module_ctl_kqtest>")

# The table from C: a C program links the engine and starts and stops it.
add_executable(kq_c_consumer ${KQ_TEST_DATA_DIR}/consumer/main.c)
target_link_libraries(kq_c_consumer PRIVATE kqengine)
set_target_properties(kq_c_consumer PROPERTIES LINKER_LANGUAGE CXX)
add_test(NAME source/EngineTableFromC COMMAND kq_c_consumer)
set_tests_properties(source/EngineTableFromC PROPERTIES PASS_REGULAR_EXPRESSION "consumer ok")

# Another CMake project takes the engine with add_subdirectory and BUILD_TESTING
# off: it configures without any of our test programs and compiles against the
# header (linking is the test above; building the whole engine again here
# would cost CI a minute and prove nothing more).
add_test(NAME source/EngineConsumerProject
         COMMAND ${CMAKE_COMMAND} -DKQ_SOURCE_DIR=${PROJECT_SOURCE_DIR}
                 -DCONSUMER_SOURCE=${KQ_TEST_DATA_DIR}/consumer
                 -DCONSUMER_BINARY=${CMAKE_CURRENT_BINARY_DIR}/consumer
                 -P ${KQ_TEST_DATA_DIR}/consumer/check.cmake)
set_tests_properties(source/EngineConsumerProject PROPERTIES TIMEOUT 300 PASS_REGULAR_EXPRESSION "consumer configured")

# The SIP manager's tests again under ThreadSanitizer, in a small build of their own.
add_test(NAME source/SipManagerUnderTsan
         COMMAND ${CMAKE_CTEST_COMMAND} --build-and-test ${KQ_TEST_DATA_DIR}/tsan_sip ${CMAKE_CURRENT_BINARY_DIR}/tsan_sip
                 --build-generator Ninja --build-noclean
                 --build-options -DKQ_SOURCE_DIR=${PROJECT_SOURCE_DIR} -DCMAKE_BUILD_TYPE=RelWithDebInfo
                                 -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                                 -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER} -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
                 --test-command sip_tsan_tests)
set_tests_properties(source/SipManagerUnderTsan PROPERTIES TIMEOUT 900 LABELS tsan COST 300)

# What the engine costs as a process (CPU, memory, wake-ups), beside baresip; run by `make bench`.
if(KQ_BENCHMARKS)
  add_executable(engine_cost_meter ${CMAKE_CURRENT_LIST_DIR}/engine_cost_meter.cpp)
  target_link_libraries(engine_cost_meter PRIVATE kqtestsupport)
endif()
