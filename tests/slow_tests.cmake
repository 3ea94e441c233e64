# The tests that take longest, with about the seconds each takes on an
# 8-core machine running ctest -j8. ctest starts the costliest tests first, so
# a clean run (no Testing/Temporary/CTestCostData.txt yet, as on CI) does not
# end on one long test started late. Included by CTestTestfile.cmake after the
# discovered tests; names that no longer exist are ignored. The fuzz targets
# and the ThreadSanitizer build carry their cost where they are added.
#
# To refresh: after a full `ctest -j8` the third column of
# build/test/Testing/Temporary/CTestCostData.txt is each test's mean time.
set(kq_slow_tests
  source/iax/IaxCalls.FiftyStartsAndStopsWithACallUp 130
  gui/skin_pack/EveryDescription/DefaultSkinWindows.EveryWindowOpensReadable/Scale1000 90
  gui/skin_pack/EveryDescription/DefaultSkinWindows.EveryWindowOpensReadable/Scale1500 90
  source/sip/SipIncomingCall.AFloodOfGarbageLeavesOptionsAnsweredAndACallConnects 65
  source/fax/FaxCallTest.ReceivesThreePagesAfterTheCallersReinvite 45
  source/fax/FaxCallTest.SendsAConvertedDocumentAfterTheCallIsAnswered 45
  source/fax/UdptlStreamTest.ReceivesThreePagesFromSpandspIntoTheFile 40
  source/fax/UdptlStreamTest.SendsThreePagesToSpandsp 40
  gui/web/UpdateJobs.ReleaseDownloadsWithProgressAndUnpacks 25
  gui/web/UpdateJobs.FailuresPostTheirStatusAndWriteNothingOutside 25
  gui/web/UpdateJobs.OneDownloadAtATimeAndSilentWithoutAProgressWindow 20
  gui/web/UpdateJobs.StartUpCheckFollowsTheSettingsAndTheSilence 20
  gui/web/UpDown.StatusOfEveryOutcome 20
  gui/web/UpDown.ProgressReachesTheTotalAndCancelAbortsAtTheNextChunk 20
  gui/web/Updates.CheckReportsEveryAnswerAsItsCallerAsks 20
  gui/web/Provisioning.EveryFailureHasItsBoxAndWrongDocumentsNone 20
  gui/web/Provisioning.TriesTheBaseUrlsInOrderAndAppliesTheFirstDocument 20
)
while(kq_slow_tests)
  list(POP_FRONT kq_slow_tests name seconds)
  set_tests_properties(${name} PROPERTIES COST ${seconds})
endwhile()

# The prompt and message-box window tests stalled when they ran at the same time under ctest -j8 (each passes in
# about 10 s alone); they take turns until the cause is found.
foreach(name
    gui/dialogs/CallPromptWindows.EscapeAndReturnLeaveTheIncomingDialogOpenAndAButtonEndsIt
    gui/dialogs/CallPromptWindows.EscapeReturnAndCloseRefuseTheRequest
    gui/dialogs/MessageBoxWindows.KeysAndCloseEndTheBoxWithTheStylesIds
    gui/dialogs/MessageBoxWindows.TheStylesPanelIsShownAndTheTextDrawnInItsColour
    gui/dialogs/MessageBoxWindows.AClickOnALinkLineStartsTheBrowserWithThatLineAsOneArgument)
  set_tests_properties(${name} PROPERTIES RESOURCE_LOCK dialog_windows)
endforeach()
