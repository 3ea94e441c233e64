// Where the GUI's files live: the per-user folder, the executable's folder and the data-file search.
#pragma once

#include <wx/string.h>

// The per-user folder's name inside the home folder.
inline constexpr const char* kSettingsFolderName = ".KavrinQuorvel/";
// The shared, read-only data folder of an installed program.
inline constexpr const char* kSharedDataFolder = "/usr/share/kavrin-quorvel/";
// Modes of the folders we make: the per-user folders hold passwords and chat
// history, so they are private; folders the user names (MakeFolderTree) are
// ordinary ones under the process's creation mask.
inline constexpr int kPrivateFolderMode = 0700;
inline constexpr int kPublicFolderMode = 0777;

// All pure functions over strings and the file system; any thread.

// The home folder, "/", ".KavrinQuorvel/"; created (0700) when missing.
wxString GetSettingsFolder();
// The settings folder's subfolder `name` (no trailing "/"); created (0700) when missing.
wxString GetSettingsSubfolder(const wxString& name);
// Makes `path` and its missing parents; true when the folder exists afterwards.
bool MakeFolderTree(const wxString& path);

wxString GetExecutablePath();
wxString GetExecutableFolderPath(const wxString& name);
wxString GetExecutableSubfolderPath(const wxString& subfolder, const wxString& name);
wxString GetTempFolder();

// The first existing file among: the shared data folder, the working folder,
// the executable's folder; otherwise the settings folder's path for `name`.
wxString FindDataFile(const wxString& name);
wxString FindDataFileCopy(const wxString& name);
// Where a data file is saved: always the settings folder, never a shared folder.
wxString GetUserDataFile(const wxString& name);
// The file a load reads: the per-user copy once there is one (every save
// lands there, so it holds the user's latest values), else FindDataFile.
wxString FindFileToLoad(const wxString& name);

// Tests only: the folder taken as the shared data folder (empty restores the default).
void SetSharedDataFolderForTest(const wxString& folder);
