// The standard output of a command line the test made itself.
#pragma once

#include <string>

// Runs `command` through the shell and returns what it wrote to its standard
// output (its exit status is not kept). For fixed command lines only.
std::string RunShell(const std::string& command);
