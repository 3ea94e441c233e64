// The section "contact_servers": where the contact list is kept besides this computer.
#pragma once

#include "foundation/kept_section.h"

// GUI thread. Kept as read until the contact servers are handled.
class CContactServers : public CKeptSection {};
