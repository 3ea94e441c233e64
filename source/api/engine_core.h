// The engine's process-wide state: the started flag, the objects built at
// start, and the settings the table keeps between a stop and the next start.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/call_manager_api.h"
#include "video/cif_resolution.h"

class SipCallManager;
class IaxCallManager;
class ConferenceManager;
class ImageManager;
class RegexRegistry;
namespace VlmMedia {
class AudioLevelMeter;
}

// Written only by the start and stop entries; every slot reads it, all on the
// one caller thread (the GUI thread).
// A selected device whose default has not been looked up yet.
inline constexpr int kDefaultDeviceNotLookedUp = -1000;

struct EngineCore {
    std::atomic<bool> started{false};
    CallManagerCallbacks* callbacks = nullptr;

    std::unique_ptr<SipCallManager> sip;
    std::unique_ptr<IaxCallManager> iax;
    std::unique_ptr<ConferenceManager> conferences;
    std::unique_ptr<VlmMedia::AudioLevelMeter> levelMeter;
    std::unique_ptr<ImageManager> imageManager;
    std::unique_ptr<RegexRegistry> regexRegistry;

    // Stored settings.
    std::optional<std::string> applicationName;  // forgotten by every stop
    int tcpPort = 0;
    int tlsPort = 0;
    bool faxEnabled = true;
    int videoBitRate = 256000;
    CallManagerVideoFrameFn videoFrameCallback = nullptr;
    std::vector<CIFResolution> pictureSizes;
    // From start until the default is asked for: kDefaultDeviceNotLookedUp.
    int selectedInputDevice = -1;
    int selectedOutputDevice = -1;
    int selectedRingingDevice = -1;
};

EngineCore& Engine();

inline bool EngineStarted()
{
    return Engine().started.load(std::memory_order_acquire);
}

// The engine's default application name and revision texts.
inline constexpr const char* kDefaultApplicationName = "Kavrin";
inline constexpr const char* kLibraryRevision = "6357";
inline constexpr const char* kLibraryCommitDate =
    "Library last commit date : 2010-02-05 11:40:53 +0000 (Fri, 05 Feb 2010)";
