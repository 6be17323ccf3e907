// SPDX-License-Identifier: GPL-3.0-or-later
#include "container/engine_messages.h"

#include <errno.h>
#include <wx/intl.h>

#include "container/container.h"
#include "container/text_conversion.h"

wxString InvalidNameText(const FsStatus& status, const std::string& path) {
  if (status.code() != EILSEQ) return wxString();
  return wxString::Format(_("Invalid file name: %s."), Widen(LastPathComponent(path)));
}

wxString ReadOnlyFileText(const FsStatus& status, const std::string& path) {
  if (status.code() != EACCES) return wxString();
  return wxString::Format(_("Cannot replace %s: the file is marked read-only."),
                          Widen(LastPathComponent(path)));
}

wxString RootFullText(Container& container, const FsStatus& status, const std::string& path) {
  if (status.code() != ENOSPC || !container.fileSystem) return wxString();
  const std::string& kind = container.fileSystem->Traits().kind;
  if (kind != "FAT12" && kind != "FAT16") return wxString();
  const std::string name = LastPathComponent(path);
  if (path.size() != name.size() + 1 || path[0] != '/') return wxString();  // not in the root
  const FsUsage usage = container.fileSystem->Usage();
  if (usage.freeBytes < usage.unitBytes) return wxString();  // the volume is full as well
  return wxString::Format(_("Cannot add %s: the root folder is full. On FAT12 and FAT16 it has "
                            "room for a fixed number of entries, however much space is free; "
                            "put files into a folder instead."),
                          Widen(name));
}
