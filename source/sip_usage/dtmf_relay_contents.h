// The application/dtmf-relay body of an INFO request: one key and how long
// its tone lasts.
#pragma once

#include <cstdint>
#include <string_view>

#include "sip_usage/message_body.h"

namespace sipusage {

// A value type, any thread.
class DtmfRelayContents {
public:
    // The MIME type, as written in Content-Type (compared without case).
    static constexpr std::string_view kType = "application/dtmf-relay";

    DtmfRelayContents() = default;
    DtmfRelayContents(uint32_t signal, uint32_t duration) : m_signal(signal), m_duration(duration) {}

    // Whether a body is of this type (parameters after ";" allowed).
    static bool IsOfType(const MessageBody& body);
    // Reads a received body, a line at a time, only within `data`. Lines
    // "Signal=" and "Duration=" (any case, blanks around "=") give the
    // fields; a missing line, a value that does not start with a digit or
    // one beyond 32 bits leaves its field at 0; other lines are ignored.
    static DtmfRelayContents Parse(std::string_view data);
    // "Signal= <n>\r\nDuration= <n>\r\n", the signal as its key code.
    MessageBody Encode() const;

    uint32_t GetSignal() const { return m_signal; }
    uint32_t GetDuration() const { return m_duration; }

private:
    uint32_t m_signal = 0;
    uint32_t m_duration = 0;
};

}  // namespace sipusage
