// SPDX-License-Identifier: GPL-3.0-or-later
// Through GIO, which reads the desktop entries and the type associations the desktop keeps.
#include "ui/program_choice.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <memory>

namespace {

// Asks GIO which programs suit a file and starts one of them. ProgramsForFile and
// HasDefaultProgram both begin with ContentTypeOf and look up desktop entries by the type it
// returns, while StartProgram takes the id of an entry and needs no type. GIO's objects are
// reference counted, so a function that obtains one must release it on each path out; OwnedText
// does the same for strings.
struct GFreeDeleter {
  void operator()(gchar* text) const { g_free(text); }
};
using OwnedText = std::unique_ptr<gchar, GFreeDeleter>;

// The content type of the file at `path`: from its name, and from its first bytes when the
// name leaves it open.
OwnedText ContentTypeOf(const wxString& path) {
  GFile* file = g_file_new_for_path(path.utf8_str());
  GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                      G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  OwnedText type;
  if (info != nullptr) {
    if (const char* found = g_file_info_get_content_type(info)) type.reset(g_strdup(found));
    g_object_unref(info);
  }
  g_object_unref(file);
  // Reached when the query failed, for instance because the file does not exist, or gave no type.
  // With no data passed, the guess rests on the name alone.
  if (!type) type.reset(g_content_type_guess(path.utf8_str(), nullptr, 0, nullptr));
  return type;
}

wxString Text(const char* text) { return text == nullptr ? wxString() : wxString::FromUTF8(text); }

}  // namespace

std::vector<ProgramChoice> ProgramsForFile(const wxString& path) {
  std::vector<ProgramChoice> programs;
  const OwnedText type = ContentTypeOf(path);
  if (!type) return programs;
  GAppInfo* preferred = g_app_info_get_default_for_type(type.get(), FALSE);
  if (preferred != nullptr) {
    // The default goes in first and is not put to the should_show test that filters the others
    // below.
    programs.push_back(
        {Text(g_app_info_get_id(preferred)), Text(g_app_info_get_display_name(preferred))});
  }
  GList* all = g_app_info_get_all_for_type(type.get());
  for (GList* entry = all; entry != nullptr; entry = entry->next) {
    auto* app = static_cast<GAppInfo*>(entry->data);
    if (!g_app_info_should_show(app)) continue;
    // The full list can hold the default again, which would otherwise appear twice.
    if (preferred != nullptr && g_app_info_equal(app, preferred)) continue;
    programs.push_back({Text(g_app_info_get_id(app)), Text(g_app_info_get_display_name(app))});
  }
  g_list_free_full(all, g_object_unref);
  if (preferred != nullptr) g_object_unref(preferred);
  return programs;
}

bool HasDefaultProgram(const wxString& path) {
  const OwnedText type = ContentTypeOf(path);
  if (!type) return false;
  GAppInfo* app = g_app_info_get_default_for_type(type.get(), FALSE);
  if (app == nullptr) return false;
  g_object_unref(app);
  return true;
}

bool StartProgram(const wxString& id, const wxString& path) {
  GDesktopAppInfo* app = g_desktop_app_info_new(id.utf8_str());
  if (app == nullptr) {
    wxLogError(_("The program %s is not installed."), id);
    return false;
  }
  GFile* file = g_file_new_for_path(path.utf8_str());
  // A one-element list on the stack, enough because the launch is given it only for the call; it
  // must not be passed to g_list_free.
  GList files = {file, nullptr, nullptr};
  GError* error = nullptr;
  const gboolean started = g_app_info_launch(G_APP_INFO(app), &files, nullptr, &error);
  if (!started) {
    wxLogError(_("%s could not be started: %s"), Text(g_app_info_get_display_name(G_APP_INFO(app))),
               Text(error != nullptr ? error->message : nullptr));
    if (error != nullptr) g_error_free(error);
  }
  g_object_unref(file);
  g_object_unref(app);
  return started;
}
