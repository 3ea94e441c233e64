// The active-calls page: the calls the user deals with, and the buttons and menu of each call's row.
#pragma once

#include "app/active_list.h"
#include "app/page_phone.h"

class CCall;
class CPhone;
class wxCommandEvent;

// Commands of the rows of the active-calls page.
inline constexpr int kCommandToggleSpeakerMute = 1063;
inline constexpr int kCommandSpeakerVolume = 1064;
inline constexpr int kCommandToggleMicrophoneMute = 1065;
inline constexpr int kCommandMicrophoneVolume = 1066;
inline constexpr int kCommandActiveMenu = 1076;
inline constexpr int kCommandActiveCall = 1077;
inline constexpr int kCommandActiveFax = 1078;
inline constexpr int kCommandActiveHang = 1079;
inline constexpr int kCommandActiveHold = 1080;
inline constexpr int kCommandActiveChat = 1081;
inline constexpr int kCommandActiveEdit = 1083;
inline constexpr int kCommandActiveTransfer = 1086;
inline constexpr int kCommandActiveVideo = 1087;
inline constexpr int kCommandActiveSpeaker = 1089;

// GUI thread; a child of the main window. The model is not owned. Commands
// the page does not answer travel on to the main window.
class CPageActive : public CPagePhone {
public:
    // Takes the tree (a fresh copy of "Dialog.Active") and fills the list.
    CPageActive(CWindow* skin, wxWindow* parent, CPhone* model);

    // Refills the list from the model and resyncs its scroll bar.
    void Refresh(CPhone& model);
    using CPagePhone::Refresh;
    CActiveList& GetList() { return m_list; }
    // The call of the selected row, or none when that row shows no call.
    CCall* GetSelectedCall() const;

private:
    void OnToggleSpeaker(wxCommandEvent& event);
    void OnToggleMicrophone(wxCommandEvent& event);
    void OnSpeakerVolume(wxCommandEvent& event);
    void OnMicrophoneVolume(wxCommandEvent& event);
    void OnRowMenu(wxCommandEvent& event);
    void OnCall(wxCommandEvent& event);
    void OnFax(wxCommandEvent& event);
    void OnHang(wxCommandEvent& event);
    void OnHold(wxCommandEvent& event);
    void OnTransfer(wxCommandEvent& event);
    void OnVideo(wxCommandEvent& event);
    void OnSpeakerMode(wxCommandEvent& event);

    CPhone* m_model;
    CActiveList m_list;
};
