# spandsp is the independent T.38, CRC and HDLC peer that checks our bytes.
foreach(target ${KQ_TEST_TARGETS})
  target_link_libraries(${target} PRIVATE PkgConfig::KQ_SPANDSP)
endforeach()
