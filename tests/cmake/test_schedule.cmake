# How ctest schedules the gtest programs' tests (read by suite_tests.cmake).
#
# Every suite runs in one process, except:
#  - kq_alone_tests: a case that takes long on its own (real time on the wire or
#    on screen) runs in a process of its own, beside its suite;
#  - kq_case_suites: every case of these suites runs alone (each starts the real
#    program, real peers with a call or a real-time fax exchange, so the cases gain
#    from running side by side).
set(kq_alone_tests
  gui/skin_pack/DefaultSkinTest.TwoBuildsGiveTheSameArchive
  gui/web/ServiceAccountTest.SignInRegistersAndRunsTheJobsSignOutStopsThem
  source/iax/IaxCalls.FiftyStartsAndStopsWithACallUp
  source/sip/SipIncomingCall.AFloodOfGarbageLeavesOptionsAnsweredAndACallConnects
)
set(kq_case_suites
  gui/app/MainWindowOnTheWire
  gui/app/ProgramTest
  gui/skin_pack/EveryDescription/DefaultSkinWindows
  source/fax/FaxCallTest
  source/fax/UdptlStreamTest
)

# About the seconds a test or suite takes on an 8-core machine running ctest -j8
# (measured with other work on the machine: the order is what matters).
# ctest starts the costliest first, so a clean run (no
# Testing/Temporary/CTestCostData.txt yet, as on CI) does not end on one long
# test started late. Without an entry a suite costs its number of cases. The
# fuzz targets and the ThreadSanitizer builds carry their cost where they are added.
# To refresh: after a full `ctest -j8` the third column of
# build/test/Testing/Temporary/CTestCostData.txt is each test's mean time.
set(kq_slow_tests
  gui/skin_pack/EveryDescription/DefaultSkinWindows.EveryWindowOpensReadable/Scale1500 171
  gui/skin_pack/EveryDescription/DefaultSkinWindows.EveryWindowOpensReadable/Scale1000 114
  gui/dialogs/MessageBoxWindows 60
  source/sip/SipCallOnTheWire 144
  gui/app/MainWindowTest 110
  gui/skin_pack/DefaultSkinTest.TwoBuildsGiveTheSameArchive 93
  gui/web/ServiceAccountTest.SignInRegistersAndRunsTheJobsSignOutStopsThem 86
  source/iax/IaxCalls 81
  gui/web/UpdateJobs 75
  source/sip/StunPeers 72
  source/iax/IaxCalls.FiftyStartsAndStopsWithACallUp 71
  source/fax/FaxCallTest.SendsAConvertedDocumentAfterTheCallIsAnswered 68
  source/fax/UdptlStreamTest.ReceivesThreePagesFromSpandspIntoTheFile 68
  source/fax/FaxCallTest.ReceivesThreePagesAfterTheCallersReinvite 67
  source/sip/SipIncomingCall.AFloodOfGarbageLeavesOptionsAnsweredAndACallConnects 67
  gui/skin/SkinnedWindows 61
  gui/web/UpDown 59
  source/sip_usage/RegistrationTest 59
  source/fax/FaxDocumentApiTest 58
  gui/app/Commands 55
  gui/app/MainWindowOnTheWire 53
  gui/skin_pack/DefaultSkinTest 53
  gui/web/XcapTest 52
  source/fax/UdptlStreamTest.SendsThreePagesToSpandsp 50
  gui/foundation/Histories 49
  source/sip/SipIncomingCall 48
  gui/app/ProgramTest.ABottomAreaOpensAndClosesWithAlt9AndTheWindowFollows 44
  source/fax/FaxCallTest.HangingUpMidReceptionKeepsTheFinishedPages 44
  source/rtp/RtpOnTheWire 44
  gui/skin/SkinPacks 43
  source/sip/SipRegistrationTest 42
  gui/app/Operations 41
  gui/app/ProgramTest.ALanguageFileOfAnotherLanguageEndsTheStartAfterItsBoxAndTheSettingsAreSaved 40
  source/fax/TiffProcessorTest 40
  source/fax/FaxCallTest.RefusalsOfTheFaxEntries 39
  gui/skin/SkinBinding 36
  gui/app/ProgramTest.ALaterStartHandsItsCommandLineToTheRunningInstance 34
  gui/web/Provisioning 34
  gui/web/Invitations 33
  source/iax/IaxAuthAndTransferOnTheWire 31
  gui/web/SignUps 30
  source/rtp/RtpMediaStreamSourceTest 30
  source/sip/SipHold 30
  gui/app/ProgramTest.TheContactsPageListsTheAddressBookAndFollowsTheDialField 29
  gui/skin/controls/Docking 27
  gui/web/LostPasswords 26
  source/presence/SipKpml 26
)
