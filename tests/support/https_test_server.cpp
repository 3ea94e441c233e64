// The Python HTTP(S) peer, started and read by the tests.
#include "https_test_server.h"

#include <strings.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "hex_text.h"
#include "read_file.h"
#include "test_ca.h"

namespace {

// Starting Python and loading its TLS module takes a few seconds on a loaded machine.
constexpr std::chrono::seconds kStartLimit(60);
constexpr std::chrono::seconds kRequestLimit(60);

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::vector<std::string> Split(const std::string& text, const std::string& separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        if (at == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

}  // namespace

std::string HttpsTestServer::Request::Header(const std::string& name) const
{
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    return std::string();
}

int HttpsTestServer::Request::HeaderCount(const std::string& name) const
{
    int count = 0;
    for (const auto& header : headers)
        if (strcasecmp(header.first.c_str(), name.c_str()) == 0)
            ++count;
    return count;
}

HttpsTestServer::~HttpsTestServer()
{
    if (m_process)
        m_process->Stop();
}

bool HttpsTestServer::Start(const std::string& folder, TestCa* ca, const std::vector<std::string>& names)
{
    m_folder = folder;
    m_tls = ca != nullptr;
    SetRoutes({});
    std::vector<std::string> argv = {"python3",   KQ_SOURCE_DIR "/tests/support/https_test_server.py",
                                     "--routes",  folder + "/routes.json",
                                     "--log",     folder + "/requests.log",
                                     "--ready",   folder + "/port"};
    if (m_tls) {
        std::string stem = "server_" + std::filesystem::path(folder).filename().string();
        if (!ca->Valid() || !ca->IssueServer(stem, names)) {
            m_error = "the test CA could not issue the server certificate";
            return false;
        }
        std::string files = ca->Folder() + "/" + stem;
        argv.insert(argv.end(), {"--cert", files + ".pem", "--key", files + ".key"});
    }
    m_process = std::make_unique<PeerProcess>();
    if (!m_process->Start(argv, folder + "/server.out")) {
        m_error = "python3 cannot be started";
        return false;
    }
    std::string portFile = folder + "/port";
    if (!WaitFor([&] { return std::filesystem::exists(portFile) || !m_process->Running(); }, kStartLimit) ||
        !std::filesystem::exists(portFile)) {
        m_error = "the server did not start: " + m_process->Output();
        return false;
    }
    std::ifstream(portFile) >> m_port;
    return m_port > 0;
}

void HttpsTestServer::SetRoutes(const std::vector<Route>& routes)
{
    std::ostringstream json;
    json << "{";
    bool first = true;
    for (const Route& route : routes) {
        if (!first)
            json << ",";
        first = false;
        std::string key = route.requestType.empty() ? route.target : route.target + "#" + route.requestType;
        json << JsonString(key) << ":{\"status\":" << route.status;
        json << ",\"body_hex\":\"" << Hex(route.body) << "\"";
        if (route.bodySize >= 0)
            json << ",\"body_size\":" << route.bodySize;
        if (!route.bodyFile.empty())
            json << ",\"body_file\":" << JsonString(route.bodyFile);
        json << ",\"stall\":" << route.stallSeconds << ",\"chunk\":" << route.chunk
             << ",\"chunk_pause\":" << route.chunkPause << ",\"headers\":[";
        for (size_t i = 0; i < route.headers.size(); ++i)
            json << (i ? "," : "") << "[" << JsonString(route.headers[i].first) << ","
                 << JsonString(route.headers[i].second) << "]";
        json << "]}";
    }
    json << "}";
    std::string path = m_folder + "/routes.json";
    std::ofstream(path + ".tmp") << json.str();
    std::filesystem::rename(path + ".tmp", path);
}

std::vector<HttpsTestServer::Request> HttpsTestServer::Requests() const
{
    std::vector<Request> requests;
    std::vector<std::string> lines = Split(ReadFile(m_folder + "/requests.log"), "\n");
    // The last piece is empty or a line still being written.
    lines.pop_back();
    for (const std::string& line : lines) {
        std::vector<std::string> fields = Split(line, "\t");
        if (fields.size() != 5)
            continue;
        Request request;
        request.method = FromHex(fields[0]);
        request.target = FromHex(fields[1]);
        for (const std::string& header : Split(FromHex(fields[2]), "\r\n")) {
            size_t colon = header.find(": ");
            if (colon != std::string::npos)
                request.headers.emplace_back(header.substr(0, colon), header.substr(colon + 2));
        }
        request.body = FromHex(fields[3]);
        request.chunked = FromHex(fields[4]) == "chunked";
        requests.push_back(std::move(request));
    }
    return requests;
}

std::vector<HttpsTestServer::Request> HttpsTestServer::WaitForRequests(size_t count) const
{
    WaitFor([&] { return Requests().size() >= count; }, kRequestLimit);
    return Requests();
}

std::string HttpsTestServer::BaseUrl() const
{
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}
