# How ctest schedules the gtest programs' tests (read by suite_tests.cmake).
#
# Every suite runs in one process, except:
#  - kq_alone_tests: a case that takes long on its own (real time on the wire or
#    on screen) runs in a process of its own, beside its suite;
#  - kq_case_suites: every case of these suites runs alone (each starts the real
#    program or a real-time fax exchange, so the cases gain from running side by side).
set(kq_alone_tests
  gui/skin_pack/DefaultSkinTest.TwoBuildsGiveTheSameArchive
  gui/web/ServiceAccountTest.SignInRegistersAndRunsTheJobsSignOutStopsThem
  source/iax/IaxCalls.FiftyStartsAndStopsWithACallUp
  source/sip/SipIncomingCall.AFloodOfGarbageLeavesOptionsAnsweredAndACallConnects
)
set(kq_case_suites
  gui/app/ProgramTest
  gui/skin_pack/EveryDescription/DefaultSkinWindows
  source/fax/FaxCallTest
  source/fax/UdptlStreamTest
)

# About the seconds a test or suite takes on an 8-core machine running ctest -j8.
# ctest starts the costliest first, so a clean run (no
# Testing/Temporary/CTestCostData.txt yet, as on CI) does not end on one long
# test started late. Without an entry a suite costs its number of cases. The
# fuzz targets and the ThreadSanitizer builds carry their cost where they are added.
# To refresh: after a full `ctest -j8` the third column of
# build/test/Testing/Temporary/CTestCostData.txt is each test's mean time.
set(kq_slow_tests
  gui/skin_pack/EveryDescription/DefaultSkinWindows.EveryWindowOpensReadable/Scale1000 210
  gui/skin_pack/EveryDescription/DefaultSkinWindows.EveryWindowOpensReadable/Scale1500 210
  source/sip/SipIncomingCall.AFloodOfGarbageLeavesOptionsAnsweredAndACallConnects 65
  source/fax/FaxCallTest.SendsAConvertedDocumentAfterTheCallIsAnswered 60
  gui/skin_pack/DefaultSkinTest.TwoBuildsGiveTheSameArchive 50
  source/fax/UdptlStreamTest.SendsThreePagesToSpandsp 45
  gui/web/ServiceAccountTest.SignInRegistersAndRunsTheJobsSignOutStopsThem 45
  source/iax/IaxCalls.FiftyStartsAndStopsWithACallUp 45
  source/fax/FaxCallTest.ReceivesThreePagesAfterTheCallersReinvite 40
  source/fax/UdptlStreamTest.ReceivesThreePagesFromSpandspIntoTheFile 40
  source/fax/FaxCallTest.HangingUpMidReceptionKeepsTheFinishedPages 35
)
