// What the service-list job asks of the invite wizard, which implements it.
#pragma once

#include "web/invite_dialog.h"

// GUI thread, as the dialog it extends.
class IInviteWizard : public IInviteDialog {
public:
    // Fills the three service sections from the bag's lists "mails",
    // "social_networks" and "instant_messangers" ("service" elements).
    virtual void FillServiceSections(CPropertyBag& reply) = 0;
};
