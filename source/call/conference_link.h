// What a call holds of the local conference it has joined: the way out of it.
// Conferences sit above calls (they mix the calls' media), so a call reaches
// its conference only through this.
#pragma once

class Call;

class ConferenceLink {
public:
    // Takes a member call out of the conference (the call leaves it); -2 for no call.
    virtual int RemoveCall(Call* call) = 0;

protected:
    ~ConferenceLink() = default;
};
