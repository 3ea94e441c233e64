// The WAV writer of a call recording: 16-bit mono PCM behind a 44-byte header
// that always counts the samples on disk.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "audio/media_stream_source.h"
#include "audio/recorder_tap.h"

namespace VlmMedia {

// Opened, started, stopped and closed by its call; written by the call's
// media thread through Write, as the RTP stream's recorder tap. m_mutex
// guards the file and the count.
//
// A crash or a full disk never leaves a file that players reject: the header
// is rewritten after every write, and a write that fails or falls short
// closes the file with the header counting exactly the samples that made it.
class FileMediaStreamSource : public MediaStreamSource, public RecorderTap {
public:
    // Direction 1 writes; the call passes no loop (which a writer does not
    // use) and 8000 Hz. A null path leaves a writer that cannot open.
    FileMediaStreamSource(uint32_t direction, const char* path, bool loop, uint16_t sampleRate);
    FileMediaStreamSource(const FileMediaStreamSource&) = delete;
    FileMediaStreamSource& operator=(const FileMediaStreamSource&) = delete;
    // Stops and closes an open writer, so its header is final.
    ~FileMediaStreamSource() override;

    // Creates or truncates the file and writes a header for no data. -2 when
    // a file is open, without a path, for a direction other than 1, or when
    // the file cannot be created.
    int Open() override;
    // Stops a started writer and closes the file with the final header. -2
    // without an open file or when the data or header did not reach the disk.
    int Close() override;
    // Appends `length` bytes of 16-bit samples (an odd last byte is dropped).
    // -2 unless started, with samples, a length and an open file; -2 as well
    // when the disk refused them, after which the file is closed and every
    // later write is refused. The same entry serves as the recorder tap.
    int Write(const uint8_t* buffer, uint32_t length) override;
    int Write(const int16_t* samples, uint32_t bytes) { return Write(reinterpret_cast<const uint8_t*>(samples), bytes); }
    // A recording is never read back through the stream: -2.
    int Read(uint8_t* buffer, uint32_t* length) override;

    const std::string& GetPath() const { return m_path; }
    uint64_t GetSamplesWritten() const;
    bool IsOpen() const;
    // A write failed and the file was closed early.
    bool HasFailed() const;

    // The 44-byte header for `dataBytes` bytes of 16-bit mono at `sampleRate`.
    static void MakeHeader(uint8_t* header, uint16_t sampleRate, uint32_t dataBytes);
    static constexpr uint32_t kHeaderBytes = 44;

private:
    bool WriteHeader();
    int CloseFile();

    std::string m_path;
    bool m_hasPath;
    mutable std::recursive_mutex m_mutex;
    int m_fd = -1;
    uint64_t m_total = 0;  // samples on disk
    bool m_failed = false;
};

}  // namespace VlmMedia
