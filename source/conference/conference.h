// One local conference: its member calls and the mixer that joins them.
// (Start-up form: membership only; the mixer comes with local conferences.)
#pragma once

#include <cstdint>

#include "call/conference_link.h"

class Call;

// Driven from the engine table's thread under the conference manager's mutex.
class Conference : public ConferenceLink {
public:
    explicit Conference(uint64_t id) : m_id(id) {}
    virtual ~Conference() = default;

    uint64_t GetId() const { return m_id; }

    // Takes a member call out of the conference (the call leaves it); -2 for no call.
    int RemoveCall(Call* call) override;

private:
    uint64_t m_id;
};
