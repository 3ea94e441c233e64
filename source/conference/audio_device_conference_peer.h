// The local sound device as a conference participant.
#pragma once

#include "conference/conference_peer.h"

namespace VlmMedia {

// As ConferencePeer; its stream is the conference's local audio, published
// in the conference's own slot, and it has no call.
class AudioDeviceConferencePeer : public ConferencePeer {
public:
    explicit AudioDeviceConferencePeer(MediaStreamSlot& localAudio) : ConferencePeer(nullptr, localAudio) {}
};

}  // namespace VlmMedia
