// The engine's message types and the record that carries one to the GUI.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

enum ApplEventType : uint32_t {
    EVENT_USER_REGISTERED = 0,
    EVENT_USER_UNREGISTERED = 1,
    EVENT_RESERVED_2 = 2,
    EVENT_REGISTRATION_ERROR = 3,
    EVENT_CALL_CREATED = 4,
    EVENT_INCOMING_CALL = 5,
    EVENT_CALL_RINGING = 6,
    EVENT_CALL_EARLY_MEDIA = 7,
    EVENT_CALL_CONNECTED = 8,
    EVENT_CALL_REJECTED = 9,
    EVENT_CALL_HELD_BY_REMOTE = 10,
    EVENT_CALL_RESUMED_BY_REMOTE = 11,
    EVENT_CALL_HANGUP = 12,
    EVENT_CALL_TRANSFER_REQUESTED = 13,
    EVENT_CALL_TRANSFER_SUCCEEDED = 14,
    EVENT_CALL_TRANSFER_FAILED = 15,
    EVENT_RESERVED_16 = 16,
    EVENT_CALL_REDIRECTED = 17,
    EVENT_CALL_REPLACED = 18,
    EVENT_CALL_CODEC_SELECTED = 19,
    EVENT_CALL_CODEC_CHANGED = 20,
    EVENT_CALL_URL_RECEIVED = 21,
    EVENT_CALL_TEXT_RECEIVED = 22,
    EVENT_AUDIO_LEVELS = 23,
    EVENT_CALL_FAILED = 24,
    EVENT_INCOMING_CALL_UNKNOWN_USER = 25,
    EVENT_CALL_DTMF_RECEIVED = 26,
    EVENT_CALL_DTMF_SENT = 27,
    EVENT_CALL_FAILED_2 = 28,
    EVENT_CONFERENCE_CALL_REMOVED = 29,
    EVENT_INPUT_VOLUME_CHANGED = 30,
    EVENT_OUTPUT_VOLUME_CHANGED = 31,
    EVENT_MIC_BOOST_CHANGED = 32,
    EVENT_STUN_DISCOVERY_FINISHED = 33,
    EVENT_STUN_PORT_READY = 34,
    EVENT_RESERVED_35 = 35,
    EVENT_FAX_OFFERED = 36,
    EVENT_FAX_OFFER_SENT = 37,
    EVENT_FAX_STARTED = 38,
    EVENT_RESERVED_39 = 39,
    EVENT_FAX_PAGE_STARTED = 40,
    EVENT_FAX_ERROR = 41,
    EVENT_FAX_FINISHED = 42,
    EVENT_FAX_DOCUMENT_PROGRESS = 43,
    EVENT_FAX_DOCUMENT_READY = 44,
    EVENT_PEER_DIALOG_CREATED = 45,
    EVENT_PEER_DIALOG_TERMINATED = 46,
    EVENT_PEER_DIALOG_STATE_CHANGED = 47,
    EVENT_VIDEO_STARTED = 48,
    EVENT_VIDEO_STOPPED = 49,
    EVENT_VIDEO_OFFERED = 50,
    EVENT_OBJECT = 51,
    EVENT_ERROR = 52,
};

constexpr uint32_t kLastApplEventType = EVENT_ERROR;

// One event on its way to the GUI. Allocated with new by the poster, owned by
// the queue once posted, deleted by the dispatcher together with its texts.
// A cell holds a handle, a pointer (text copy, object), a double, or two
// 32-bit integers (lo: first four bytes, hi: last four).
struct sMessageData_tag {
    uint32_t type = 0;
    uint64_t a1 = 0, a2 = 0, a3 = 0, a4 = 0, a5 = 0, a6 = 0, a7 = 0, a8 = 0;
    uint32_t a9 = 0;
    uint32_t a10 = 0;
};

// Cell helpers for posters and the dispatcher.
namespace cell {

inline uint64_t Pair(int32_t lo, int32_t hi)
{
    return static_cast<uint64_t>(static_cast<uint32_t>(lo)) | (static_cast<uint64_t>(static_cast<uint32_t>(hi)) << 32);
}
inline int32_t Lo(uint64_t c) { return static_cast<int32_t>(static_cast<uint32_t>(c & 0xffffffffu)); }
inline int32_t Hi(uint64_t c) { return static_cast<int32_t>(static_cast<uint32_t>(c >> 32)); }

inline uint64_t Double(double value)
{
    uint64_t c;
    std::memcpy(&c, &value, sizeof c);
    return c;
}
inline double AsDouble(uint64_t c)
{
    double value;
    std::memcpy(&value, &c, sizeof value);
    return value;
}

inline uint64_t Pointer(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }
template <typename T>
T* AsPointer(uint64_t c)
{
    return reinterpret_cast<T*>(static_cast<uintptr_t>(c));
}

// A text copy owned by the record (new char[]); freed by the dispatcher.
inline uint64_t Text(std::string_view text)
{
    char* copy = new char[text.size() + 1];
    if (!text.empty())  // an empty view may point nowhere
        std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return Pointer(copy);
}
inline const char* AsText(uint64_t c) { return AsPointer<const char>(c); }
inline void FreeText(uint64_t c) { delete[] AsPointer<char>(c); }

}  // namespace cell
