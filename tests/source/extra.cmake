# The fax document tests write their TIFF fixtures with libtiff.
target_link_libraries(kq_source_tests PRIVATE PkgConfig::KQ_TIFF)

# Another CMake project can take the engine with add_subdirectory and include its table from C.
add_test(NAME source/EngineConsumerProject
         COMMAND ${CMAKE_CTEST_COMMAND} --build-and-test ${KQ_TEST_DATA_DIR}/consumer
                 ${CMAKE_CURRENT_BINARY_DIR}/consumer --build-generator Ninja
                 --build-options -DKQ_SOURCE_DIR=${PROJECT_SOURCE_DIR} -DCMAKE_BUILD_TYPE=Release
                 --test-command consumer)
set_tests_properties(source/EngineConsumerProject PROPERTIES TIMEOUT 600 PASS_REGULAR_EXPRESSION "consumer ok")

# The codec tests decode our payloads with libavcodec's own decoders as an independent check.
target_link_libraries(kq_source_tests PRIVATE PkgConfig::KQ_AVCODEC)

# An ALSA control plugin that gives the mixer tests a sound card mixer in memory.
add_library(asound_module_ctl_kqtest MODULE ${CMAKE_CURRENT_LIST_DIR}/alsa_test_mixer_plugin.c)
target_compile_definitions(asound_module_ctl_kqtest PRIVATE PIC)
target_link_libraries(asound_module_ctl_kqtest PRIVATE PkgConfig::KQ_ALSA)
add_dependencies(kq_source_tests asound_module_ctl_kqtest)
target_compile_definitions(kq_source_tests PRIVATE KQ_ALSA_CTL_PLUGIN="$<TARGET_FILE:asound_module_ctl_kqtest>")
