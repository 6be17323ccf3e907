// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/image_view.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>

#include <algorithm>
#include <cstring>

VLImageView::VLImageView(wxWindow* parent, wxImage image)
    : wxScrolledCanvas(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                       wxHSCROLL | wxVSCROLL | wxFULL_REPAINT_ON_RESIZE, "imageView"),
      image_(std::move(image)) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetScrollRate(16, 16);
  Bind(wxEVT_PAINT, &VLImageView::OnPaint, this);
  Bind(wxEVT_SIZE, &VLImageView::OnSize, this);
  UpdateVirtualSize();
}

VLImageView::~VLImageView() { Wipe(); }

void VLImageView::Wipe() {
  if (shown_.IsOk()) {
    wxMemoryDC dc(shown_);
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
  }
  shown_ = wxBitmap();
  shownScale_ = 0;
  if (image_.IsOk()) {
    std::memset(image_.GetData(), 0, size_t(image_.GetWidth()) * image_.GetHeight() * 3);
    if (image_.HasAlpha()) {
      std::memset(image_.GetAlpha(), 0, size_t(image_.GetWidth()) * image_.GetHeight());
    }
  }
  image_ = wxImage();
}

double VLImageView::Scale() const {
  if (!fit_ || !image_.IsOk()) return 1;
  const wxSize room = GetClientSize();
  const double across = double(std::max(room.x, 1)) / image_.GetWidth();
  const double down = double(std::max(room.y, 1)) / image_.GetHeight();
  return std::min(1.0, std::min(across, down));
}

void VLImageView::SetFit(bool fit) {
  fit_ = fit;
  UpdateVirtualSize();
  Refresh();
}

void VLImageView::UpdateVirtualSize() {
  if (fit_ || !image_.IsOk()) {
    SetVirtualSize(1, 1);  // no scroll bars
    ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_NEVER);
  } else {
    ShowScrollbars(wxSHOW_SB_DEFAULT, wxSHOW_SB_DEFAULT);
    SetVirtualSize(image_.GetSize());
  }
}

void VLImageView::OnSize(wxSizeEvent& event) {
  event.Skip();
  if (fit_) Refresh();
}

void VLImageView::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  DoPrepareDC(dc);
  dc.SetBackground(wxBrush(GetBackgroundColour()));
  dc.Clear();
  if (!image_.IsOk()) return;
  const double scale = Scale();
  if (!shown_.IsOk() || scale != shownScale_) {
    if (shown_.IsOk()) {
      wxMemoryDC old(shown_);  // the earlier size's pixels go before that bitmap is freed
      old.SetBackground(*wxBLACK_BRUSH);
      old.Clear();
    }
    if (scale == 1) {
      shown_ = wxBitmap(image_);
    } else {
      const int width = std::max(1, int(image_.GetWidth() * scale));
      const int height = std::max(1, int(image_.GetHeight() * scale));
      wxImage scaled = image_.Scale(width, height, wxIMAGE_QUALITY_HIGH);
      shown_ = wxBitmap(scaled);
      std::memset(scaled.GetData(), 0, size_t(width) * height * 3);
    }
    shownScale_ = scale;
  }
  // Centred while smaller than the window.
  const wxSize room = GetClientSize();
  const int x = std::max(0, (room.x - shown_.GetWidth()) / 2);
  const int y = std::max(0, (room.y - shown_.GetHeight()) / 2);
  dc.DrawBitmap(shown_, fit_ ? x : (GetVirtualSize().x > room.x ? 0 : x),
                fit_ ? y : (GetVirtualSize().y > room.y ? 0 : y), true);
}
