# Configures the consumer project and compiles its C file against the engine header.
file(REMOVE_RECURSE ${CONSUMER_BINARY})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CONSUMER_SOURCE} -B ${CONSUMER_BINARY} -G Ninja
                        -DKQ_SOURCE_DIR=${KQ_SOURCE_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configure failed:\n${output}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${CONSUMER_BINARY} --target help
                OUTPUT_VARIABLE targets)
if(NOT targets MATCHES "kqengine")
  message(FATAL_ERROR "the engine target is missing:\n${targets}")
endif()
if(targets MATCHES "kq_[a-z_]*tests")
  message(FATAL_ERROR "test programs were configured with BUILD_TESTING off:\n${targets}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${CONSUMER_BINARY} --target CMakeFiles/consumer.dir/main.c.o
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "compiling against the header failed:\n${output}")
endif()
message("consumer configured")
