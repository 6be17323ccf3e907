// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/ui/window_picture.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/evtloop.h>

#include <cstdlib>

namespace {

// Runs the toolkit's loop until the window has been painted at the size it was given (the
// window manager's answer to a resize comes after the first paint).
void WaitForPaintAtItsSize(wxWindow* window, GtkWidget* widget) {
  wxGUIEventLoop loop;
  bool painted = false;
  auto onPaint = [&](wxPaintEvent& event) {
    event.Skip();
    const wxSize size = window->GetClientSize();
    if (painted || gtk_widget_get_allocated_width(widget) != size.x ||
        gtk_widget_get_allocated_height(widget) != size.y) {
      return;
    }
    painted = true;
    window->CallAfter([&loop] { loop.ScheduleExit(); });
  };
  window->Bind(wxEVT_PAINT, onPaint);
  window->Refresh();
  loop.Run();
  window->Unbind(wxEVT_PAINT, onPaint);
}

}  // namespace

bool SaveWindowPicture(wxWindow* window, const wxString& path) {
  GtkWidget* widget = static_cast<GtkWidget*>(window->GetHandle());
  if (widget == nullptr || !window->IsShown()) return false;
  WaitForPaintAtItsSize(window, widget);
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cairo = cairo_create(surface);
  gtk_widget_draw(widget, cairo);
  cairo_destroy(cairo);
  const bool written =
      cairo_surface_write_to_png(surface, path.utf8_string().c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written;
}

void PictureForALook(wxWindow* window, const wxString& name) {
  const char* folder = std::getenv("VL_SCREENSHOT_DIR");
  if (folder == nullptr) return;
  const bool shown = window->IsShown();
  window->Show();
  EXPECT_TRUE(SaveWindowPicture(window, wxString(folder) + "/" + name + ".png")) << name;
  if (!shown) window->Hide();
}
