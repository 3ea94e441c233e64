// A certificate authority made by a test, and server certificates it signs,
// written as PEM files for peers (kamailio) and read as text by the code under test.
#pragma once

#include <string>
#include <vector>

// Owned by one test thread.
class TestCa {
public:
    // Makes a new CA key and certificate in `folder` (ca.pem, ca.key).
    explicit TestCa(const std::string& folder, const std::string& name = "KQ Test CA");
    bool Valid() const { return m_valid; }

    // Writes `stem`.pem and `stem`.key into the folder: a server certificate
    // signed by this CA whose subject alternative names are `names` (dotted
    // IPv4 texts become IP entries, others DNS entries).
    bool IssueServer(const std::string& stem, const std::vector<std::string>& names);

    std::string Folder() const { return m_folder; }
    std::string CaFile() const { return m_folder + "/ca.pem"; }
    std::string CaPem() const;

private:
    std::string m_folder;
    std::string m_name;
    bool m_valid = false;
};
