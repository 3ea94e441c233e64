// The settings root.
#include "foundation/options.h"

#include "foundation/property_exchange.h"

COptions::COptions()
{
    stun.SetAccounts(&accounts);
}

void COptions::Exchange(CPropertyBag& bag, bool save)
{
    general.ExchangeChild(bag, "general", save);
    audio.ExchangeChild(bag, "audio", save);
    video.ExchangeChild(bag, "video", save);
    codecs.ExchangeChild(bag, "codecs", save);
    profile.ExchangeChild(bag, "profile", save);
    accounts.ExchangeChild(bag, "accounts", save);
    iax.ExchangeChild(bag, "iax_options", save);
    sip.ExchangeChild(bag, "sip_options", save);
    rtp.ExchangeChild(bag, "rtp_options", save);
    stun.ExchangeChild(bag, "stun_options", save);
    diagnostics.ExchangeChild(bag, "diagnostics", save);
    network.ExchangeChild(bag, "network", save);
    fax.ExchangeChild(bag, "fax", save);
    chat.ExchangeChild(bag, "chat", save);
    contactServers.ExchangeChild(bag, "contact_servers", save);
    provision.ExchangeChild(bag, "provision", save);
    if (!save)
        restrictions.ExchangeChild(bag, "restrictions", save);
}

CAccount* COptions::FindAccount(const wxString& name, bool fallback)
{
    if (!name.empty()) {
        if (specialAccount.name.Get().IsSameAs(name, false))
            return &specialAccount;
        for (size_t i = 0; i < accounts.GetCount(); ++i)
            if (accounts.Item(i)->name.Get().IsSameAs(name, false))
                return accounts.Item(i);
    }
    if (!fallback)
        return nullptr;
    if (CAccount* preferred = FindAccount(profile.account, false))
        return preferred;
    return accounts.GetCount() > 0 ? accounts.Item(0) : nullptr;
}

void COptions::ApplyEngineSections(bool force)
{
    sip.Apply(force);
    iax.Apply(force);
    rtp.Apply(force);
    stun.Apply(true, force);
    codecs.Apply(nullptr);
    network.Apply(force);
    video.Apply(force);
    fax.Apply(force);
    restrictions.Apply(force);
}
