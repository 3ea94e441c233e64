# Read by ctest after the gtest programs' tests (see cmake/test_schedule.cmake for
# how those are scheduled and what they cost).
