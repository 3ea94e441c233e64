// libre's headers for the files of this folder that talk to libre; nothing
// outside source/sip_usage includes it. stdint.h has to come first.
#pragma once

#include <stdint.h>
#include <stdarg.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <netinet/in.h>

// Without these libre makes its own bool, true and false macros.
#ifndef HAVE_STDBOOL_H
#define HAVE_STDBOOL_H 1
#endif
#ifndef HAVE_INET6
#define HAVE_INET6 1
#endif
#ifndef USE_OPENSSL
#define USE_OPENSSL 1
#endif
#include <re.h>

// libre defines these as macros; they would break std::min, std::max and <optional>.
#undef min
#undef max

extern "C" {
// Exported by libre but not declared in its public headers: writes the
// Authorization lines of every realm the state holds.
int sip_auth_encode(struct mbuf* mb, struct sip_auth* auth, const char* met, const char* uri);
}
