# Read by ctest after the gtest programs' tests (see cmake/test_schedule.cmake for
# how those are scheduled and what they cost).

# The prompt and message-box window tests stalled when they ran at the same time under ctest -j8 (each passes in
# about 10 s alone); they take turns until the cause is found.
foreach(name gui/dialogs/CallPromptWindows gui/dialogs/MessageBoxWindows)
  set_tests_properties(${name} PROPERTIES RESOURCE_LOCK dialog_windows)
endforeach()
