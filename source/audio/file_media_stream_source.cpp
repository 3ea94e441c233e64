// The WAV writer: a canonical 44-byte PCM header, then little-endian 16-bit
// mono samples, written straight to the file descriptor so nothing waits in
// a user-space buffer when the process dies.
#include "audio/file_media_stream_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "core/log.h"

namespace VlmMedia {

namespace {

// Samples converted and written per system call.
constexpr size_t kStagingSamples = 16384;
// A WAV file's sizes are 32-bit and the RIFF size adds 36: data stops short of that.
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

// Writes all of `bytes` unless the disk refuses; returns what reached the file.
size_t WriteFully(int fd, const uint8_t* data, size_t bytes, int* error)
{
    size_t done = 0;
    while (done < bytes) {
        const ssize_t written = ::write(fd, data + done, bytes - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            *error = written < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(written);
    }
    return done;
}

}  // namespace

void FileMediaStreamSource::MakeHeader(uint8_t* h, uint16_t sampleRate, uint32_t dataBytes)
{
    std::memcpy(&h[0], "RIFF", 4);
    Put32(&h[4], 36 + dataBytes);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    Put32(&h[16], 16);
    Put16(&h[20], 1);  // PCM
    Put16(&h[22], 1);  // mono
    Put32(&h[24], sampleRate);
    Put32(&h[28], uint32_t{sampleRate} * 2);
    Put16(&h[32], 2);   // block align
    Put16(&h[34], 16);  // bits per sample
    std::memcpy(&h[36], "data", 4);
    Put32(&h[40], dataBytes);
}

FileMediaStreamSource::FileMediaStreamSource(uint32_t direction, const char* path, bool /*loop*/,
                                             uint16_t sampleRate)
    : MediaStreamSource(direction, sampleRate, 2), m_path(path ? path : ""), m_hasPath(path != nullptr)
{
}

FileMediaStreamSource::~FileMediaStreamSource()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (IsStarted())
        MediaStreamSource::Stop();
    if (m_fd >= 0)
        CloseFile();
}

bool FileMediaStreamSource::WriteHeader()
{
    std::array<uint8_t, kHeaderBytes> header{};
    MakeHeader(header.data(), m_sampleRate, static_cast<uint32_t>(std::min(2 * m_total, kMaxDataBytes)));
    size_t done = 0;
    while (done < header.size()) {
        const ssize_t written =
            ::pwrite(m_fd, header.data() + done, header.size() - done, static_cast<off_t>(done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

int FileMediaStreamSource::Open()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_fd >= 0 || !m_hasPath || m_path.empty() || m_direction != kPlayback)
        return -2;
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        KQ_ERR("Recording: cannot create " << m_path << ": " << std::strerror(errno));
        return -2;
    }
    m_total = 0;
    m_failed = false;
    if (!WriteHeader()) {
        KQ_ERR("Recording: cannot write to " << m_path << ": " << std::strerror(errno));
        ::close(m_fd);
        m_fd = -1;
        return -2;
    }
    return 0;
}

int FileMediaStreamSource::CloseFile()
{
    const bool headerOk = WriteHeader();
    const bool closeOk = ::close(m_fd) == 0;
    m_fd = -1;
    if (!headerOk || !closeOk)
        KQ_ERR("Recording: " << m_path << " was not finished cleanly");
    return headerOk && closeOk ? 0 : -2;
}

int FileMediaStreamSource::Close()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (IsStarted())
        Stop();
    if (m_fd < 0)
        return -2;
    return CloseFile();
}

int FileMediaStreamSource::Write(const uint8_t* buffer, uint32_t length)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const size_t count = length / 2;
    if (!IsStarted() || !buffer || count == 0 || m_fd < 0)
        return -2;

    int error = 0;
    size_t onDisk = 0;  // bytes of this call that reached the file
    if (2 * (m_total + count) > kMaxDataBytes) {
        error = EFBIG;
    } else {
        // The header is written in place, so the file offset is not trusted: data go at the end.
        if (::lseek(m_fd, 0, SEEK_END) < 0)
            error = errno;
        std::array<uint8_t, 2 * kStagingSamples> staging;
        for (size_t done = 0; done < count && error == 0;) {
            const size_t piece = std::min(count - done, kStagingSamples);
            for (size_t i = 0; i < piece; ++i) {
                int16_t sample;
                std::memcpy(&sample, buffer + 2 * (done + i), 2);
                Put16(&staging[2 * i], static_cast<uint16_t>(sample));
            }
            onDisk += WriteFully(m_fd, staging.data(), 2 * piece, &error);
            done += piece;
        }
    }
    m_total += onDisk / 2;
    if (error == 0 && WriteHeader())
        return 0;

    // The disk is full or gone: keep what is whole and close with a header that says so.
    if (error == 0)
        error = errno;
    KQ_ERR("Recording: writing " << m_path << " failed after " << m_total << " samples: " << std::strerror(error));
    if (onDisk % 2 != 0 && ::ftruncate(m_fd, static_cast<off_t>(kHeaderBytes + 2 * m_total)) != 0)
        KQ_ERR("Recording: cannot cut " << m_path << " back to whole samples");
    m_failed = true;
    MediaStreamSource::Stop();
    CloseFile();
    return -2;
}

int FileMediaStreamSource::Read(uint8_t* /*buffer*/, uint32_t* /*length*/)
{
    return -2;
}

uint64_t FileMediaStreamSource::GetSamplesWritten() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_total;
}

bool FileMediaStreamSource::IsOpen() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_fd >= 0;
}

bool FileMediaStreamSource::HasFailed() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_failed;
}

}  // namespace VlmMedia
