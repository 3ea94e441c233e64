// The WAV writer of a call recording.
// (Start-up form: writes 16-bit mono PCM to a WAV file with its header kept
// right at close; the stream-source base and its taps come with local streams.)
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace VlmMedia {

// Opened, started, stopped and closed by its call under the calls mutex;
// written by the call's media thread. m_mutex guards m_file and m_total.
class FileMediaStreamSource {
public:
    // direction 1 writes; the call passes no loop and 8000 Hz.
    FileMediaStreamSource(int direction, const char* path, bool loop, int sampleRate);
    virtual ~FileMediaStreamSource();
    FileMediaStreamSource(const FileMediaStreamSource&) = delete;
    FileMediaStreamSource& operator=(const FileMediaStreamSource&) = delete;

    // Creates the file with a header for no data; -2 when open already, without a path or on failure.
    int Open();
    int Start();
    int Stop();
    // Appends 16-bit samples (`bytes` long); -2 unless started and open.
    int Write(const int16_t* samples, int bytes);
    // Finishes the header with the length written; -2 without an open file.
    int Close();

    bool IsStarted() const { return m_started; }
    const std::string& GetPath() const { return m_path; }
    uint64_t GetSamplesWritten() const { return m_total; }

private:
    bool WriteHeader(uint32_t dataBytes);

    int m_direction;
    std::string m_path;
    bool m_hasPath;
    int m_sampleRate;
    std::recursive_mutex m_mutex;
    FILE* m_file = nullptr;
    bool m_started = false;
    uint64_t m_total = 0;
};

}  // namespace VlmMedia
