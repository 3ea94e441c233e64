// STUN settings: the application's default server ("stun_options") and each account's own ("stun").
#pragma once

#include <memory>

#include "bindings/handler_interfaces.h"
#include "foundation/persistent.h"
#include "foundation/settings_holders.h"

class CAccounts;

// How a section uses STUN: none, the default server, or a server of its own.
enum StunUsage { kStunNone = 0, kStunDefault = 1, kStunOwn = 2 };

// GUI thread. Holds the engine STUN object of its last apply and its handler.
class CSTUNOptions : public CPersistent {
public:
    // A public STUN server used unless the user names another.
    static constexpr const char* kDefaultHost = "stun.l.google.com";

    CSTUNOptions() = default;
    ~CSTUNOptions() override;
    CSTUNOptions(const CSTUNOptions&) = delete;
    CSTUNOptions& operator=(const CSTUNOptions&) = delete;

    void Exchange(CPropertyBag& bag, bool save) override;
    // makeDefault: the application's section (creates the engine's default server
    // and hands it to the accounts that use it). The result of the creation, or 0.
    int Apply(bool makeDefault, bool force);

    // The accounts that the application's section hands its server to.
    void SetAccounts(CAccounts* accounts) { m_accounts = accounts; }
    ISTUNControl* GetControl() const { return m_control; }

    TSetting<long> useStun{kStunDefault};
    TSetting<wxString> host;
    TSetting<long> port{0};
    TSetting<long> refreshPeriod{0};

private:
    void ReleaseServer();

    ISTUNControl* m_control = nullptr;
    std::unique_ptr<ISTUNHandler> m_handler;
    CAccounts* m_accounts = nullptr;
};
