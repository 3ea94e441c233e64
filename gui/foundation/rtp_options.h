// The section "rtp_options": the RTP port pool and the identity written into session descriptions.
#pragma once

#include "foundation/persistent.h"
#include "foundation/settings_holders.h"

// GUI thread; Apply pushes the section when changed or forced.
class CRTPOptions : public CPersistent {
public:
    // Random base ports: even, within this range.
    static constexpr int kRandomPortLow = 32000;
    static constexpr int kRandomPortHigh = 60000;

    void Exchange(CPropertyBag& bag, bool save) override;
    void Apply(bool force);
    // The base port of this apply: the stored one, or a fresh random even one.
    int ChooseBasePort() const;

    TSetting<long> port{0};
    TSetting<bool> useRandomPort{false};
    TSetting<wxString> sessionName;
    TSetting<wxString> userName;
    TSetting<wxString> url;
    TSetting<wxString> email;
};
