// The IAX2 protocol core as its owner uses it.
#pragma once

#include "iax/iax_auth.h"
#include "iax/iax_base64.h"
#include "iax/iax_core.h"
#include "iax/iax_core_lock.h"
#include "iax/iax_crypt.h"
#include "iax/iax_event.h"
#include "iax/iax_frame.h"
#include "iax/iax_ies.h"
#include "iax/iax_protocol.h"
#include "iax/iax_registration.h"
#include "iax/iax_sched.h"
#include "iax/iax_send.h"
#include "iax/iax_session.h"
#include "iax/iax_signalling.h"
#include "iax/iax_transfer.h"
