// What the web services ask of the phone model, which implements it.
#pragma once

#include <wx/string.h>

// GUI thread, every operation.
class IWebPhoneModel {
public:
    virtual ~IWebPhoneModel() = default;
    // Writes the settings file "Config.xml".
    virtual void SaveConfig() = 0;
    // The online service account's password (in memory; that account is never stored).
    virtual void SetServiceAccountPassword(const wxString& password) = 0;
    // Applies the service account, with `force` even when unchanged: the
    // account is made anew in the engine and registers with its keys.
    virtual void ApplyServiceAccount(bool force) = 0;
};

// The one phone model: null before it exists and after it is destroyed. GUI thread.
IWebPhoneModel* GetWebPhoneModel();
void SetWebPhoneModel(IWebPhoneModel* model);
