// Hands the user's data the XCAP jobs it starts: the contact list and the privacy rules.
#pragma once

#include <wx/string.h>

// Sets the contact-list and privacy-rule makers of the job launchers, leaving
// the other makers as they are. Called once at start-up, on the GUI thread.
void RegisterXcapJobs();

// Whether `location` came from the account service (the service account's
// contact-list or presence-rules location): such locations are asked over https only.
bool IsServiceLocation(const wxString& location);
