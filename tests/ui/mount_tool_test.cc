// SPDX-License-Identifier: GPL-3.0-or-later
// The tool bar's Unmount button is in view at the window's default width: GTK's tool bar moves
// the tools that do not fit into its overflow menu, so the test gives the bar the width it has
// in a default-sized window and asks GTK which tools it left on the bar.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include "tests/ui/mount_window_fixture.h"

namespace change_test {
namespace {

// GTK's tool bar inside the widget `widget` (the window's handle may wrap it), or null.
GtkWidget* FindToolbar(GtkWidget* widget) {
  if (GTK_IS_TOOLBAR(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* child = children; child != nullptr && found == nullptr; child = child->next)
    found = FindToolbar(static_cast<GtkWidget*>(child->data));
  g_list_free(children);
  return found;
}

// Whether GTK keeps tool `id` on `tools` (not in the overflow menu) at `width` pixels.
bool OnTheBarAtWidth(wxToolBar* tools, int id, int width) {
  GtkWidget* bar = FindToolbar(static_cast<GtkWidget*>(tools->GetHandle()));
  if (bar == nullptr) {
    ADD_FAILURE() << "the tool bar is not GTK's";
    return false;
  }
  const int at = tools->GetToolPos(id);
  GtkToolItem* item = gtk_toolbar_get_nth_item(GTK_TOOLBAR(bar), at);
  if (at < 0 || item == nullptr) return false;
  GtkRequisition minimum, natural;
  gtk_widget_get_preferred_size(bar, &minimum, &natural);
  GtkAllocation area = {0, 0, width, natural.height};
  gtk_widget_size_allocate(bar, &area);
  return gtk_widget_get_child_visible(GTK_WIDGET(item));
}

TEST_F(MountWindowTest, TheUnmountToolFitsTheDefaultWidth) {
  MountFromMenu(folder);
  ASSERT_TRUE(IsMountPoint(folder));
  wxToolBar* tools = frame->GetToolBar();
  ASSERT_NE(tools->FindById(kUnmountFolderId), nullptr);
  const int width = frame->FromDIP(wxSize(900, 600)).x;  // the window's default size
  EXPECT_TRUE(OnTheBarAtWidth(tools, kUnmountFolderId, width));
  // The check tells: at a small width the button goes into the overflow, as the last tool does
  // at the default one.
  EXPECT_FALSE(OnTheBarAtWidth(tools, kUnmountFolderId, 150));
  EXPECT_FALSE(OnTheBarAtWidth(tools, wxID_PROPERTIES, width));
  Menu(kUnmountFolderId);
  EXPECT_EQ(tools->FindById(kUnmountFolderId), nullptr);
  EXPECT_EQ(tools->GetToolPos(wxID_OPEN) + 1, tools->GetToolPos(kExtractId) - 1)
      << "the bar is as it was: Open, a separator, Extract";
}

}  // namespace
}  // namespace change_test
