// A row that tells an account's registration failed, counting down to the engine's next attempt.
#pragma once

#include "app/entry_skin.h"

class CAccount;

// GUI thread; owned by its list. The account is not owned: the lists are
// refilled whenever the accounts change.
class CEntryAccountError : public CEntrySkin {
public:
    // Loads every text of both looks from the language file with this
    // account's tags {tag}, {account}, {error_code} and {error_text}; an
    // account the model does not know gets the skin's texts and a log line.
    CEntryAccountError(CAccount* account, const wxString& normalName, const wxString& activeName);

    void* GetData() const override { return m_account; }
    // "Error.Retry" with {retry} while the engine waits, "Error.Trying" once
    // it tries again. Only reads the account's deadline: a repaint never
    // changes the count.
    void Draw(wxDC& dc, const wxRect& rect, const wxRect& clip) override;

private:
    CAccount* m_account;
};
