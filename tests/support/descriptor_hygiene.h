// Keeps the descriptors of a test process out of the peers it starts.
#pragma once

// Marks every open descriptor above stderr close-on-exec, so that a peer
// program started afterwards inherits none of them: a peer left running by
// a crashed test then holds no socket, pipe or lock file of the test's.
void CloseDescriptorsOnExec();
