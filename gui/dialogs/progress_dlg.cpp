// The download's progress window.
#include "dialogs/progress_dlg.h"

#include <wx/thread.h>

#include "skin/volume.h"
#include "skin/window.h"

CProgressDlg::CProgressDlg(CWindow* skin, wxWindow* parent)
    : CSkinnedDlg(skin, parent, wxID_ANY, wxEmptyString, wxNO_BORDER | wxFRAME_SHAPED),
      m_feed(std::make_shared<CProgressFeed>(this))
{
    Bind(wxEVT_BUTTON, &CProgressDlg::OnCancel, this, kCommandEscape);
    Bind(wxEVT_CLOSE_WINDOW, &CProgressDlg::OnCloseRequest, this);
    m_bar = dynamic_cast<CVolume*>(GetSkin()->FindChild("Progress"));
    if (m_bar) {
        m_bar->SetLimit(1);
        m_bar->SetLevel(0);
    }
}

CProgressDlg::~CProgressDlg()
{
    m_feed->Detach();
}

void CProgressDlg::Update(uint64_t now, uint64_t total)
{
    if (!wxIsMainThread()) {
        m_feed->Update(now, total);
        return;
    }
    if (!m_bar)
        return;
    m_bar->SetLimit(total);
    m_bar->SetLevel(now);
    m_bar->Refresh(this, false);
}

void CProgressDlg::OnCancel(wxCommandEvent& /*event*/)
{
    // The window stays: the transfer stops at its next chunk and its owner closes it then.
    m_feed->Cancel();
}

void CProgressDlg::OnCloseRequest(wxCloseEvent& /*event*/)
{
    m_feed->Cancel();
}
