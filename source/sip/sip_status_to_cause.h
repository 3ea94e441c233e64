// SIP final status codes as the telephony cause numbers the GUI shows.
#pragma once

// Any thread. The cause number (ITU-T Q.850) for a SIP status code; 31
// ("normal, unspecified") for every status the table does not list,
// provisional and success codes included.
int SipStatusToCause(int status);
