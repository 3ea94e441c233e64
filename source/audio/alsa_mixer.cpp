// Mixer volumes, input sources and microphone boost through ALSA's simple mixer.
#include "audio/alsa_mixer.h"

#include <alsa/asoundlib.h>
#include <portaudio.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <regex>

#include "audio/sound_library_messages.h"
#include "core/log.h"

namespace VlmMedia {

namespace {

// Preferred playback master controls, most specific first.
const char* const kMasterNames[] = {"Master", "PCM", "Speaker", "Headphone"};
// Enumerated controls that choose the capture source on many cards.
const char* const kSourceSelectorNames[] = {"Input Source", "Capture Source"};
// The card-wide capture volume.
constexpr const char* kCaptureName = "Capture";
// Our name for the card's microphone input, whatever the card calls it.
constexpr const char* kMicrophone = "microphone";
// Longest control or item name read from a card.
constexpr size_t kNameLength = 128;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 would give where char is signed.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Cards call the microphone input "Mic"; callers look for "microphone".
std::string SourceName(const std::string& cardName)
{
    // Names are lower-cased here and again in SelectInputSourceByName, so lookups ignore case.
    // "Mic" becomes "microphone" and "Line" becomes "line", but "Front Mic" stays "front mic"
    // because only the whole name "mic" is translated.
    std::string name = Lower(cardName);
    return name == "mic" ? kMicrophone : name;
}

// Maps a raw control value onto 0.0 to 1.0 within the control's own range: 48 in 0..64 gives 0.75.
double Normalise(long value, long minimum, long maximum)
{
    // An empty range has no meaningful position and would divide by zero, so it gives the same
    // -1.0 that the getters use for "not available".
    if (maximum <= minimum)
        return -1.0;
    return static_cast<double>(value - minimum) / static_cast<double>(maximum - minimum);
}

// The inverse of Normalise. Callers have already refused ranges where maximum <= minimum.
long Scale(double volume, long minimum, long maximum)
{
    // Out-of-range requests are pulled to the nearest end, so 1.7 sets the maximum. Rounding to
    // the nearest step follows: 0.5 in 0..31 is 15.5 and becomes step 16.
    volume = std::clamp(volume, 0.0, 1.0);
    return minimum + std::lround(volume * static_cast<double>(maximum - minimum));
}

// Matches any name with both words in any case or order, such as "Front Mic Boost" or "Mic Boost".
// Scan then keeps these elements out of the master and source lists.
bool IsBoost(const std::string& name)
{
    const std::string lower = Lower(name);
    return lower.find("mic") != std::string::npos && lower.find("boost") != std::string::npos;
}

}  // namespace

// Attach, register and load must run in this order: loading fills the element list for the
// attached card through the registered simple-element class, and Scan walks that list.
std::unique_ptr<AlsaMixer> AlsaMixer::Open(const std::string& controlName)
{
    snd_mixer_t* mixer = nullptr;
    SoundLibraryMessages::Install();
    if (snd_mixer_open(&mixer, 0) < 0)
        return nullptr;
    if (snd_mixer_attach(mixer, controlName.c_str()) < 0 || snd_mixer_selem_register(mixer, nullptr, nullptr) < 0 ||
        snd_mixer_load(mixer) < 0) {
        // No AlsaMixer owns the handle yet, so it is closed by hand here. From the construction
        // below onwards the destructor closes it.
        snd_mixer_close(mixer);
        return nullptr;
    }
    // The constructor is private, which rules out std::make_unique.
    std::unique_ptr<AlsaMixer> result(new AlsaMixer(mixer));
    result->Scan();
    // A card with none of these four has nothing to control. Returning null lets OpenForDevice go
    // on to its next candidate. The selector needs no check of its own, since its items appear in
    // m_sourceNames.
    if (result->m_master.empty() && result->m_capture.empty() && result->m_sourceNames.empty() &&
        result->m_boost.empty()) {
        return nullptr;
    }
    KQ_DEBUG("AlsaMixer: opened " << controlName << " (" << result->m_sourceNames.size() << " input sources)");
    return result;
}

// Takes the card number and drops the device number, because a mixer belongs to the whole card:
// "USB Audio (hw:1,0)" gives "hw:1" and "(plughw:2,0)" gives "hw:2". A name such as "default" has
// no such part and gives an empty string.
std::string AlsaMixer::CardControlName(const std::string& deviceName)
{
    // Static because compiling a regular expression is costly, and the pattern is the same on each
    // call.
    static const std::regex card(R"(\((?:plug)?hw:(\d+)(?:,\d+)?\))");
    std::smatch match;
    if (std::regex_search(deviceName, match, card))
        return "hw:" + match[1].str();
    return {};
}

std::unique_ptr<AudioMixer> AlsaMixer::OpenForDevice(int deviceIndex)
{
    // The device count is negative when PortAudio is not running, so this test then refuses every
    // index.
    if (deviceIndex < 0 || deviceIndex >= Pa_GetDeviceCount())
        return nullptr;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(deviceIndex);
    if (!info || !info->name)
        return nullptr;
    const std::string name = info->name;
    std::string control = CardControlName(name);
    // Once the name gives a card number the answer is final: if that card has no usable mixer the
    // result is null, not the default card's mixer, which could belong to other hardware.
    if (!control.empty())
        return Open(control);
    if (std::unique_ptr<AlsaMixer> own = Open(name))
        return own;
    return Open("default");
}

AlsaMixer::AlsaMixer(snd_mixer_t* mixer) : m_mixer(mixer) {}

AlsaMixer::~AlsaMixer()
{
    if (m_mixer)
        snd_mixer_close(m_mixer);
}

// Walks the card's elements once and remembers them by name and index, not by pointer, so that
// Find can look them up afresh. It relies on the members still being empty and is run once, by
// Open.
void AlsaMixer::Scan()
{
    ElementName firstPlayback;
    // Starts one past the last rank, so any listed name can win. Each match lowers it, and the
    // loop below then tries better ranks only: after "PCM" (rank 1) only "Master" (rank 0) can
    // replace it, whatever order the card lists them in.
    size_t masterRank = std::size(kMasterNames);
    for (snd_mixer_elem_t* elem = snd_mixer_first_elem(m_mixer); elem; elem = snd_mixer_elem_next(elem)) {
        if (!snd_mixer_selem_is_active(elem))
            continue;
        ElementName element{snd_mixer_selem_get_name(elem), snd_mixer_selem_get_index(elem)};
        // Tested first, because a boost often has a volume too and would otherwise be taken for a
        // playback control or an input source.
        if (IsBoost(element.name)) {
            // The first boost found is kept unless one is named exactly "mic boost", ignoring
            // case, which replaces it: "Front Mic Boost" followed by "Mic Boost" ends with the
            // latter.
            if (m_boost.empty() || Lower(element.name) == "mic boost")
                m_boost = element;
            continue;
        }
        // There is no continue after this block: an element with both playback and capture
        // controls, as a microphone input often is, can still become an input source further down.
        if (snd_mixer_selem_has_playback_volume(elem)) {
            for (size_t rank = 0; rank < masterRank; ++rank) {
                if (element.name == kMasterNames[rank]) {
                    m_master = element;
                    masterRank = rank;
                }
            }
            if (firstPlayback.empty())
                firstPlayback = element;
        }
        // An enumerated capture control ends here whether or not its name is known, so it never
        // lands among the per-source elements.
        if (snd_mixer_selem_is_enumerated(elem) && snd_mixer_selem_is_enum_capture(elem)) {
            for (const char* selector : kSourceSelectorNames) {
                if (element.name == selector && m_sourceSelector.empty())
                    m_sourceSelector = element;
            }
            continue;
        }
        // The card-wide capture control is not an input source, so it is kept out of the list even
        // when it has no volume.
        if (element.name == kCaptureName) {
            if (snd_mixer_selem_has_capture_volume(elem))
                m_capture = element;
            continue;
        }
        if (snd_mixer_selem_has_capture_switch(elem) || snd_mixer_selem_has_capture_volume(elem))
            m_sourceElements.push_back(element);
    }
    // A card with none of the preferred names uses its first element that has a playback volume.
    // If there is none, the master stays empty and the master calls fail.
    if (m_master.empty())
        m_master = firstPlayback;

    // From here on an index into m_sourceNames means the selector's item number or, without a
    // selector, a position in m_sourceElements. Callers pass these indexes back, so the order must
    // not change after the scan.
    if (!m_sourceSelector.empty()) {
        m_sourceElements.clear();
        snd_mixer_elem_t* selector = Find(m_sourceSelector);
        const int items = selector ? snd_mixer_selem_get_enum_items(selector) : 0;
        for (int i = 0; i < items; ++i) {
            // The buffer is zeroed and one byte is held back from the call, so the name is
            // terminated even if it fills the space.
            char name[kNameLength] = {};
            if (snd_mixer_selem_get_enum_item_name(selector, static_cast<unsigned>(i), sizeof name - 1, name) < 0)
                name[0] = '\0';
            // An item whose name cannot be read is still added, with an empty name. Skipping it
            // would shift the later names away from their item numbers.
            m_sourceNames.push_back(SourceName(name));
        }
    } else {
        for (const ElementName& element : m_sourceElements)
            m_sourceNames.push_back(SourceName(element.name));
    }
}

// Turns a remembered name and index into the current element, or null when the name is empty, the
// card is gone or the element no longer exists. The pointer is for use within one call: handling
// events in Refresh can remove elements.
snd_mixer_elem_t* AlsaMixer::Find(const ElementName& element)
{
    if (!m_mixer || element.empty())
        return nullptr;
    snd_mixer_selem_id_t* id = nullptr;
    // The id lives on this function's stack, so it needs no free and must not leave the function.
    snd_mixer_selem_id_alloca(&id);
    snd_mixer_selem_id_set_name(id, element.name.c_str());
    snd_mixer_selem_id_set_index(id, element.index);
    return snd_mixer_find_selem(m_mixer, id);
}

bool AlsaMixer::Refresh()
{
    if (!m_mixer)
        return false;
    // Only a card that went away ends the mixer; a control device that
    // cannot report changes is still usable.
    const int result = snd_mixer_handle_events(m_mixer);
    // After this the handle is null for good, so Find returns null and later calls report failure.
    // The source names stay readable, as they were copied by Scan.
    if (result == -ENODEV || result == -EBADFD) {
        KQ_DEBUG("AlsaMixer: the card went away");
        snd_mixer_close(m_mixer);
        m_mixer = nullptr;
        return false;
    }
    return true;
}

double AlsaMixer::GetMasterVolume()
{
    if (!Refresh())
        return -1.0;
    // The lookup comes after Refresh, so both the element and its value reflect pending changes.
    // The front left channel stands for all channels when reading, while setting writes every
    // channel.
    snd_mixer_elem_t* elem = Find(m_master);
    long minimum = 0, maximum = 0, value = 0;
    if (!elem || snd_mixer_selem_get_playback_volume_range(elem, &minimum, &maximum) < 0 ||
        snd_mixer_selem_get_playback_volume(elem, SND_MIXER_SCHN_FRONT_LEFT, &value) < 0) {
        return -1.0;
    }
    return Normalise(value, minimum, maximum);
}

bool AlsaMixer::SetMasterVolume(double volume)
{
    if (!Refresh())
        return false;
    snd_mixer_elem_t* elem = Find(m_master);
    long minimum = 0, maximum = 0;
    if (!elem || snd_mixer_selem_get_playback_volume_range(elem, &minimum, &maximum) < 0 || maximum <= minimum)
        return false;
    return snd_mixer_selem_set_playback_volume_all(elem, Scale(volume, minimum, maximum)) >= 0;
}

int AlsaMixer::GetInputSourceCount()
{
    return static_cast<int>(m_sourceNames.size());
}

std::string AlsaMixer::GetInputSourceName(int index)
{
    if (index < 0 || index >= GetInputSourceCount())
        return {};
    return m_sourceNames[static_cast<size_t>(index)];
}

// Gives an index that fits GetInputSourceName, or -1 when nothing is known to be recorded. With a
// selector it is the chosen item; otherwise it is the first element whose capture switch is on.
int AlsaMixer::GetCurrentInputSource()
{
    if (!Refresh())
        return -1;
    if (!m_sourceSelector.empty()) {
        snd_mixer_elem_t* selector = Find(m_sourceSelector);
        unsigned item = 0;
        if (!selector || snd_mixer_selem_get_enum_item(selector, SND_MIXER_SCHN_FRONT_LEFT, &item) < 0)
            return -1;
        return item < m_sourceNames.size() ? static_cast<int>(item) : -1;
    }
    int withoutSwitch = -1;
    for (size_t i = 0; i < m_sourceElements.size(); ++i) {
        snd_mixer_elem_t* elem = Find(m_sourceElements[i]);
        if (!elem)
            continue;
        // A source without a switch is only a fallback. The first such one is remembered while the
        // search goes on for a source that is explicitly switched on.
        if (!snd_mixer_selem_has_capture_switch(elem)) {
            if (withoutSwitch < 0)
                withoutSwitch = static_cast<int>(i);
            continue;
        }
        int on = 0;
        if (snd_mixer_selem_get_capture_switch(elem, SND_MIXER_SCHN_FRONT_LEFT, &on) >= 0 && on)
            return static_cast<int>(i);
    }
    // A source that cannot be switched off is always recorded.
    return withoutSwitch;
}

// The index is checked before the card is touched. A selector needs a single write, because
// choosing one item drops the other.
bool AlsaMixer::SetCurrentInputSource(int index)
{
    if (index < 0 || index >= GetInputSourceCount() || !Refresh())
        return false;
    if (!m_sourceSelector.empty()) {
        snd_mixer_elem_t* selector = Find(m_sourceSelector);
        return selector && snd_mixer_selem_set_enum_item(selector, SND_MIXER_SCHN_FRONT_LEFT,
                                                         static_cast<unsigned>(index)) >= 0;
    }
    snd_mixer_elem_t* chosen = Find(m_sourceElements[static_cast<size_t>(index)]);
    if (!chosen)
        return false;
    // The chosen source goes on before the others go off, so a failure here leaves the previous
    // sources recording. Failures while switching the others off are ignored.
    if (snd_mixer_selem_has_capture_switch(chosen) && snd_mixer_selem_set_capture_switch_all(chosen, 1) < 0)
        return false;
    // One recorded source at a time, as on cards with exclusive capture groups.
    for (size_t i = 0; i < m_sourceElements.size(); ++i) {
        if (static_cast<int>(i) == index)
            continue;
        snd_mixer_elem_t* elem = Find(m_sourceElements[i]);
        if (elem && snd_mixer_selem_has_capture_switch(elem))
            snd_mixer_selem_set_capture_switch_all(elem, 0);
    }
    return true;
}

bool AlsaMixer::SelectInputSourceByName(const std::string& name)
{
    // The stored names are lower case already and the card's "Mic" is stored as "microphone", so a
    // caller has to ask for "microphone" and not "mic". The first match wins.
    const std::string wanted = Lower(name);
    for (int i = 0; i < GetInputSourceCount(); ++i) {
        if (m_sourceNames[static_cast<size_t>(i)] == wanted)
            return SetCurrentInputSource(i);
    }
    return false;
}

// Without a selector, each source may have its own capture volume, and that one is preferred while
// its source is current. In all other cases the card-wide capture volume is used, which may be
// empty and then makes Find return null.
AlsaMixer::ElementName AlsaMixer::InputVolumeElement()
{
    if (m_sourceSelector.empty()) {
        const int current = GetCurrentInputSource();
        if (current >= 0) {
            const ElementName& element = m_sourceElements[static_cast<size_t>(current)];
            snd_mixer_elem_t* elem = Find(element);
            if (elem && snd_mixer_selem_has_capture_volume(elem))
                return element;
        }
    }
    return m_capture;
}

double AlsaMixer::GetInputVolume()
{
    if (!Refresh())
        return -1.0;
    snd_mixer_elem_t* elem = Find(InputVolumeElement());
    long minimum = 0, maximum = 0, value = 0;
    if (!elem || snd_mixer_selem_get_capture_volume_range(elem, &minimum, &maximum) < 0 ||
        snd_mixer_selem_get_capture_volume(elem, SND_MIXER_SCHN_FRONT_LEFT, &value) < 0) {
        return -1.0;
    }
    return Normalise(value, minimum, maximum);
}

bool AlsaMixer::SetInputVolume(double volume)
{
    if (!Refresh())
        return false;
    snd_mixer_elem_t* elem = Find(InputVolumeElement());
    long minimum = 0, maximum = 0;
    if (!elem || snd_mixer_selem_get_capture_volume_range(elem, &minimum, &maximum) < 0 || maximum <= minimum)
        return false;
    return snd_mixer_selem_set_capture_volume_all(elem, Scale(volume, minimum, maximum)) >= 0;
}

// Returns 1 for on, 0 for off and -1 for unknown. Cards offer the boost as a volume or as a
// switch, on the playback or the capture side. The probing order must match SetMicrophoneBoost, so
// that both work on the same control.
int AlsaMixer::GetMicrophoneBoost()
{
    if (!Refresh())
        return -1;
    snd_mixer_elem_t* elem = Find(m_boost);
    if (!elem)
        return -1;
    long minimum = 0, maximum = 0, value = 0;
    if (snd_mixer_selem_has_playback_volume(elem)) {
        if (snd_mixer_selem_get_playback_volume_range(elem, &minimum, &maximum) < 0 ||
            snd_mixer_selem_get_playback_volume(elem, SND_MIXER_SCHN_FRONT_LEFT, &value) < 0)
            return -1;
        // Any step above the lowest counts as on: in a range of 0..3, a value of 1 already gives
        // 1.
        return value > minimum ? 1 : 0;
    }
    if (snd_mixer_selem_has_capture_volume(elem)) {
        if (snd_mixer_selem_get_capture_volume_range(elem, &minimum, &maximum) < 0 ||
            snd_mixer_selem_get_capture_volume(elem, SND_MIXER_SCHN_FRONT_LEFT, &value) < 0)
            return -1;
        return value > minimum ? 1 : 0;
    }
    int on = 0;
    if (snd_mixer_selem_has_playback_switch(elem))
        return snd_mixer_selem_get_playback_switch(elem, SND_MIXER_SCHN_FRONT_LEFT, &on) < 0 ? -1 : (on ? 1 : 0);
    if (snd_mixer_selem_has_capture_switch(elem))
        return snd_mixer_selem_get_capture_switch(elem, SND_MIXER_SCHN_FRONT_LEFT, &on) < 0 ? -1 : (on ? 1 : 0);
    return -1;
}

bool AlsaMixer::SetMicrophoneBoost(bool on)
{
    if (!Refresh())
        return false;
    snd_mixer_elem_t* elem = Find(m_boost);
    if (!elem)
        return false;
    long minimum = 0, maximum = 0;
    // A boost in steps is switched between no boost and the strongest step.
    if (snd_mixer_selem_has_playback_volume(elem)) {
        if (snd_mixer_selem_get_playback_volume_range(elem, &minimum, &maximum) < 0)
            return false;
        return snd_mixer_selem_set_playback_volume_all(elem, on ? maximum : minimum) >= 0;
    }
    if (snd_mixer_selem_has_capture_volume(elem)) {
        if (snd_mixer_selem_get_capture_volume_range(elem, &minimum, &maximum) < 0)
            return false;
        return snd_mixer_selem_set_capture_volume_all(elem, on ? maximum : minimum) >= 0;
    }
    if (snd_mixer_selem_has_playback_switch(elem))
        return snd_mixer_selem_set_playback_switch_all(elem, on ? 1 : 0) >= 0;
    if (snd_mixer_selem_has_capture_switch(elem))
        return snd_mixer_selem_set_capture_switch_all(elem, on ? 1 : 0) >= 0;
    return false;
}

}  // namespace VlmMedia
