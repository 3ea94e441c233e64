// What a message on the single-instance channel means: the command line of
// another start, handed to the main window.
#pragma once

#include "app/inter_process.h"

// The channel's socket name inside the settings folder.
inline constexpr const char* kKavrinSocketName = "KavrinQuorvel_socket";
// The button command that carries another instance's command line.
inline constexpr int kCommandRemoteCommandLine = 1033;

// OnData runs on the listener thread and only posts to the main window.
class CKavrinRemote : public CInterProcess {
protected:
    void OnData(const char* bytes, size_t length) override;
};
