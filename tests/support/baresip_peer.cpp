// baresip started by a test as another phone.
#include "baresip_peer.h"

#include <fstream>

#include <gtest/gtest.h>

#include "descriptor_hygiene.h"

BaresipPeer::~BaresipPeer()
{
    Stop();
}

bool BaresipPeer::Start(int port, const Options& options)
{
    m_port = port;
    const std::string folder = m_folder.Path().string();
    std::ofstream config(folder + "/config");
    config << "poll_method epoll\n"
           << "sip_listen 127.0.0.1:" << port << "\n"
           << "net_interface 127.0.0.1\n"
           << "audio_player aubridge,nil\n"
           << (options.sineHz > 0 ? "audio_source ausine," + std::to_string(options.sineHz) + "\n"
                                  // ausine plays only at 48 kHz in stereo; baresip resamples.
                                  "ausrc_srate 48000\nausrc_channels 2\n"
                                : std::string("audio_source aubridge,nil\n"))
           << "audio_alert aubridge,nil\n"
           << "audio_srate 8000\n"
           << "module_path /usr/lib/baresip/modules\n"
           << "module g711.so\n"
           << "module aubridge.so\n"
           << (options.sineHz > 0 ? "module ausine.so\n" : "")
           << (options.mediaEncryption.empty() ? "" : "module srtp.so\n")
           << "module_app account.so\n"
           << (options.contacts.empty() ? "" : "module_app contact.so\nmodule_app presence.so\n")
           << "module_app menu.so\n";
    config.close();
    if (!options.contacts.empty()) {
        std::ofstream contacts(folder + "/contacts");
        for (const std::string& contact : options.contacts)
            contacts << contact << "\n";
    }
    std::ofstream accounts(folder + "/accounts");
    accounts << "<sip:" << options.user << "@" << options.domain << ">";
    if (!options.password.empty())
        accounts << ";auth_pass=" << options.password;
    if (!options.outboundProxy.empty())
        accounts << ";outbound=\"" << options.outboundProxy << "\"";
    accounts << ";regint=" << (options.registerAccount ? 60 : 0);
    if (options.autoAnswer)
        accounts << ";answermode=auto";
    if (!options.mediaEncryption.empty())
        accounts << ";mediaenc=" << options.mediaEncryption;
    accounts << ";ptime=20;audio_codecs=PCMU\n";
    accounts.close();
    std::vector<std::string> argv = {"baresip", "-f", folder};
    for (const std::string& command : options.commands) {
        argv.push_back("-e");
        argv.push_back(command);
    }
    if (options.quitAfterSeconds > 0) {
        argv.push_back("-t");
        argv.push_back(std::to_string(options.quitAfterSeconds));
    }
    CloseDescriptorsOnExec();
    if (!m_process.Start(argv, folder + "/baresip.log", folder))
        return false;
    // A call sent before baresip listens is lost until its retransmission.
    if (!WaitFor([&] { return UdpPortBound(port) || m_process.HasExited(); }, kPeerStartLimit)) {
        ADD_FAILURE() << "baresip did not bind port " << port << ":\n" << m_process.Output();
        return false;
    }
    return true;
}

void BaresipPeer::Stop()
{
    m_process.Stop(std::chrono::milliseconds(2000));
}

bool BaresipPeer::WaitForOutput(const std::string& text, std::chrono::milliseconds limit)
{
    return WaitFor([&] { return m_process.Output().find(text) != std::string::npos; }, limit);
}

bool BaresipPeer::WaitForExit(std::chrono::milliseconds limit)
{
    return WaitFor([&] { return !m_process.Running(); }, limit);
}
