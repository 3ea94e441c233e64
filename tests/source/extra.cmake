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
