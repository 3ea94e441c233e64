// The IAX2 protocol core as its owner uses it.
#pragma once

#include "iax_core.h"
#include "iax_event.h"
#include "iax_frame.h"
#include "iax_ies.h"
#include "iax_protocol.h"
#include "iax_sched.h"
#include "iax_send.h"
#include "iax_session.h"
#include "iax_signalling.h"
