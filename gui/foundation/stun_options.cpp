// STUN settings.
#include "foundation/stun_options.h"

#include "bindings/wrapper_imp.h"
#include "foundation/accounts.h"
#include "foundation/debug_log.h"
#include "foundation/property_exchange.h"
#include "foundation/stun.h"
#include "foundation/utf8.h"

CSTUNOptions::~CSTUNOptions()
{
    m_handler.reset();
    if (m_control)
        m_control->Release();
}

void CSTUNOptions::ReleaseServer()
{
    if (m_control)
        m_control->Release();
    m_control = nullptr;
    m_handler.reset();
}

void CSTUNOptions::Exchange(CPropertyBag& bag, bool save)
{
    ExchangeLong(useStun, bag, "use_stun", save, kStunDefault);
    ExchangeString(host, bag, "host", save, kDefaultHost);
    ExchangeLong(port, bag, "port", save, 3478);
    ExchangeLong(refreshPeriod, bag, "refresh_period", save, 30);
    CPersistent::Exchange(bag, save);
}

int CSTUNOptions::Apply(bool makeDefault, bool force)
{
    if (!IsChanged() && !force)
        return 0;
    ReleaseServer();
    Log("STUN server deleted", kLogDetail);
    int result = 0;
    bool create = false;
    if (useStun.Get() == kStunDefault) {
        if (makeDefault) {
            Log("Creating the default STUN server", kLogDetail);
            create = true;
        }
    } else if (useStun.Get() == kStunOwn) {
        create = true;
    }
    if (create) {
        m_handler = std::make_unique<CSTUN>(*this);
        LogFormat(kLogDetail, "Creating STUN server : %s:%d", ToUtf8(host).c_str(), static_cast<int>(port.Get()));
        result = static_cast<int>(CreateStunControl(ToUtf8(host).c_str(), static_cast<unsigned short>(port.Get()),
                                                    static_cast<int>(refreshPeriod.Get()), makeDefault,
                                                    m_handler.get(), &m_control));
        if (makeDefault && result == 0 && m_accounts) {
            for (size_t i = 0; i < m_accounts->GetCount(); ++i) {
                CAccount* account = m_accounts->Item(i);
                if (account->stun.useStun.Get() != kStunDefault || !account->GetUserControl())
                    continue;
                LogFormat(kLogDetail, "Assigning default STUN server to account %s", ToUtf8(account->name).c_str());
                account->GetUserControl()->SetStunServer(m_control);
                if (account->registerOnStartup.Get())
                    account->Register();
            }
        }
    }
    Log("STUN options applied.", kLogDetail);
    SetChanged(false);
    return result;
}
