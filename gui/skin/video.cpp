// The Video visual.
#include "skin/video.h"

#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/window.h>

#include <chrono>

#include "skin/drawing.h"
#include "skin/skin.h"
#include "skin/skin_attributes.h"
#include "skin/window.h"

namespace {

// Plays a GIF by composing its frames one over another in a bitmap kept between paints. The
// animation tick loads the picture and asks for a repaint once a frame is due; the paint decodes
// that frame, adds it to the bitmap and sets the time of the next. Times are milliseconds since
// m_started, read from the clock given to SetClock or else from the steady clock.
CVideo::Clock& TheClock()
{
    static CVideo::Clock clock;
    return clock;
}

}  // namespace

void CVideo::SetClock(Clock clock)
{
    TheClock() = std::move(clock);
}

int64_t CVideo::Now()
{
    if (TheClock())
        return TheClock()();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

CVideo::CVideo(CSkin* skin, CPropertyBag* node)
    : CVisual(skin, node), m_file(ReadSkinString(node, "file")), m_started(Now())
{
}

void CVideo::Load()
{
    if (m_file.empty())
        return;
    std::unique_ptr<wxInputStream> stream = CSkin::OpenCurrentFile(m_file);
    m_file.clear();
    if (!stream)
        return;
    wxLogNull quiet;
    if (m_decoder.LoadGIF(*stream) != wxGIF_OK || m_decoder.GetFrameCount() == 0) {
        m_decoder.Destroy();
        return;
    }
    wxSize size = m_decoder.GetAnimationSize();
    if (size.x <= 0 || size.y <= 0) {
        m_decoder.Destroy();
        return;
    }
    // Frame times count from the load, not from construction, so time spent waiting for the first
    // tick is left out.
    m_started = Now();
    m_buffer = wxBitmap(size.x, size.y);
}

wxRect CVideo::GetSize() const
{
    if (!m_buffer.IsOk())
        return wxRect();
    wxSize size = m_decoder.GetAnimationSize();
    return wxRect(0, 0, size.x, size.y);
}

bool CVideo::Animate(CWindow* element, wxWindow* host)
{
    Load();
    if (!element || !host || !element->IsShown() || !host->IsShown())
        return true;
    // Same strict comparison as in Draw, so the paint asked for here finds its frame due.
    if (Now() - m_started <= m_nextFrameTime)
        return true;
    host->RefreshRect(element->GetAbsoluteRect(), true);
    return true;
}

void CVideo::Draw(wxDC& dc, const wxRect& rect, const wxString& /*text*/, uint64_t /*flags*/)
{
    int64_t now = Now() - m_started;
    if (m_buffer.IsOk() && m_nextFrameTime < now) {
        wxImage image;
        // A frame that does not convert draws nothing now and is tried again at the next paint.
        if (m_frame >= m_decoder.GetFrameCount() || !m_decoder.ConvertToImage(m_frame, &image) || !image.IsOk())
            return;
        // InitAlpha turns the mask colour into transparent pixels; there the earlier frames stay
        // visible although the bitmap is drawn without a mask.
        if (!image.HasAlpha())
            image.InitAlpha();
        wxPoint offset = m_decoder.GetFramePosition(m_frame);
        wxBitmap picture(image);
        // Counted from this paint: a 100 ms frame painted at 250 gives 350, so a late paint delays
        // the sequence and skips no frame.
        m_nextFrameTime = now + m_decoder.GetDelay(m_frame);
        {
            // The inner scope releases the bitmap from the memory DC before DrawBitmapAt uses it.
            wxMemoryDC buffer(m_buffer);
            // The animation starts over what the skin painted beneath it.
            if (m_frame == 0)
                buffer.Blit(0, 0, rect.width, rect.height, &dc, rect.x, rect.y);
            buffer.DrawBitmap(picture, offset.x, offset.y, false);
        }
        if (++m_frame >= m_decoder.GetFrameCount())
            m_frame = 0;
    }
    DrawBitmapAt(dc, rect, m_buffer);
}
