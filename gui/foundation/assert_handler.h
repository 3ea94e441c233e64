// What a toolkit assertion does in the program: a logged error, never a modal box.
#pragma once

// Installs the program's handler: the assertion becomes a level-0 log line and
// a message on standard error, and the program goes on. Call once at start-up.
void InstallProgramAssertHandler();
