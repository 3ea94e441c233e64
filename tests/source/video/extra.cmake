# The video tests make and free pictures with libavutil themselves; the engine loads it only when video starts.
foreach(target ${KQ_TEST_TARGETS})
  target_link_libraries(${target} PRIVATE PkgConfig::KQ_AVCODEC)
endforeach()
