# The codec tests decode our payloads with libavcodec's own decoders as an independent check.
foreach(target ${KQ_TEST_TARGETS})
  target_link_libraries(${target} PRIVATE PkgConfig::KQ_AVCODEC)
endforeach()
