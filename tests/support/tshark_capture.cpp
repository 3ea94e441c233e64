// Captures loopback traffic with tshark while a test runs, then decodes it.
#include "tshark_capture.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

bool TsharkCapture::Start(const std::string& captureFilter)
{
    std::string log = m_pcap + ".log";
    if (!m_tshark.Start({"tshark", "-i", "lo", "-f", captureFilter, "-w", m_pcap, "-q"}, log))
        return false;
    m_running = WaitFor(
        [&] {
            std::ifstream in(log);
            std::stringstream text;
            text << in.rdbuf();
            return text.str().find("Capture started") != std::string::npos ||
                   text.str().find("Capturing on") != std::string::npos;
        },
        // tshark loads every dissector before it captures: seconds on a quiet
        // machine, far longer while a parallel test run keeps every core busy.
        std::chrono::seconds(90));
    // "Capturing on" comes just before the capture really runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return m_running;
}

void TsharkCapture::Stop()
{
    if (!m_running)
        return;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    m_tshark.Stop(std::chrono::milliseconds(5000));
    m_running = false;
}

std::vector<std::string> TsharkCapture::Decode(const std::vector<std::string>& args) const
{
    std::string command = "tshark -r '" + m_pcap + "'";
    for (const std::string& a : args)
        command += " '" + a + "'";
    command += " 2>/dev/null";
    std::vector<std::string> lines;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return lines;
    char buffer[4096];
    std::string current;
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        current += buffer;
        if (!current.empty() && current.back() == '\n') {
            current.pop_back();
            lines.push_back(current);
            current.clear();
        }
    }
    if (!current.empty())
        lines.push_back(current);
    ::pclose(pipe);
    return lines;
}

std::vector<std::string> TsharkCapture::Fields(const std::string& line, char separator)
{
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, separator))
        fields.push_back(field);
    return fields;
}
