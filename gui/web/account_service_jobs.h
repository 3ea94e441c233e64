// Hands the user's data the account-service jobs it starts (sign-up, sign-in, profile upload).
#pragma once

// Sets the sign-up and profile-upload makers of the job launchers, leaving
// the other makers as they are. Called once at start-up, on the GUI thread.
void RegisterAccountServiceJobs();
