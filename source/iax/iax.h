// The IAX2 protocol core as its owner uses it.
#pragma once

#include "iax/iax_core.h"
#include "iax/iax_event.h"
#include "iax/iax_frame.h"
#include "iax/iax_ies.h"
#include "iax/iax_protocol.h"
#include "iax/iax_sched.h"
#include "iax/iax_send.h"
#include "iax/iax_session.h"
#include "iax/iax_signalling.h"
