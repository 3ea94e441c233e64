# spandsp is the independent T.38, CRC and HDLC peer that checks our bytes; the
# tests write and read their TIFF fixtures with libtiff (the engine loads both
# only when first needed).
foreach(target ${KQ_TEST_TARGETS})
  target_link_libraries(${target} PRIVATE PkgConfig::KQ_SPANDSP PkgConfig::KQ_TIFF)
endforeach()
