// A plain WAV writer: 44-byte header, then little-endian 16-bit mono samples.
#include "file_media_stream_source.h"

#include <array>
#include <cstring>

namespace VlmMedia {

namespace {

// The canonical PCM WAV header is this long; the data follow it.
constexpr int kWavHeaderBytes = 44;
// A WAV file's sizes are 32-bit; recording stops growing the header past this.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

FileMediaStreamSource::FileMediaStreamSource(int direction, const char* path, bool, int sampleRate)
    : m_direction(direction), m_path(path ? path : ""), m_hasPath(path != nullptr), m_sampleRate(sampleRate)
{
}

FileMediaStreamSource::~FileMediaStreamSource()
{
    if (m_file)
        Close();
}

bool FileMediaStreamSource::WriteHeader(uint32_t dataBytes)
{
    std::array<uint8_t, kWavHeaderBytes> h{};
    std::memcpy(&h[0], "RIFF", 4);
    Put32(&h[4], 36 + dataBytes);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    Put32(&h[16], 16);
    Put16(&h[20], 1);  // PCM
    Put16(&h[22], 1);  // mono
    Put32(&h[24], static_cast<uint32_t>(m_sampleRate));
    Put32(&h[28], static_cast<uint32_t>(m_sampleRate) * 2);
    Put16(&h[32], 2);
    Put16(&h[34], 16);
    std::memcpy(&h[36], "data", 4);
    Put32(&h[40], dataBytes);
    return std::fseek(m_file, 0, SEEK_SET) == 0 && std::fwrite(h.data(), 1, h.size(), m_file) == h.size();
}

int FileMediaStreamSource::Open()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_file || !m_hasPath || m_path.empty() || m_direction != 1)
        return -2;
    m_file = std::fopen(m_path.c_str(), "w+b");
    if (!m_file)
        return -2;
    m_total = 0;
    if (!WriteHeader(0)) {
        std::fclose(m_file);
        m_file = nullptr;
        return -2;
    }
    return 0;
}

int FileMediaStreamSource::Start()
{
    m_started = true;
    return 0;
}

int FileMediaStreamSource::Stop()
{
    m_started = false;
    return 0;
}

int FileMediaStreamSource::Write(const int16_t* samples, int bytes)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_started || !samples || bytes <= 0 || !m_file)
        return -2;
    const size_t count = static_cast<size_t>(bytes) / 2;
    std::array<uint8_t, 2 * 1024> staging;
    size_t done = 0;
    while (done < count) {
        const size_t piece = std::min(count - done, staging.size() / 2);
        for (size_t i = 0; i < piece; ++i)
            Put16(&staging[2 * i], static_cast<uint16_t>(samples[done + i]));
        if (std::fseek(m_file, 0, SEEK_END) != 0 || std::fwrite(staging.data(), 2, piece, m_file) != piece) {
            Close();
            return -2;
        }
        done += piece;
    }
    m_total += count;
    return 0;
}

int FileMediaStreamSource::Close()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_started)
        Stop();
    if (!m_file)
        return -2;
    const uint64_t dataBytes = std::min<uint64_t>(2 * m_total, kMaxDataBytes);
    const bool headerOk = WriteHeader(static_cast<uint32_t>(dataBytes));
    const bool closeOk = std::fclose(m_file) == 0;
    m_file = nullptr;
    return headerOk && closeOk ? 0 : -2;
}

}  // namespace VlmMedia
