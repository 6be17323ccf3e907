// SPDX-License-Identifier: GPL-3.0-or-later
// Single-entry primitives on the open container. Container paths are absolute and "/"-separated
// (UTF-8); host paths are UTF-8 too. Every primitive returns true on success, or false with the
// container's errorText holding the complete, translated message; the listing returns FolderRead.
#pragma once
#include <string>

#include "container/container.h"
#include "container/folder_listing.h"
#include "container/name_order.h"
#include "platform/secure_buffer.h"

// Bytes moved per transfer step of export and import.
constexpr size_t kTransferBufferSize = 1048576;

// Copies a container file to a new host file (mode 0600). The copy is written under a temporary
// name in the target folder and takes its name only when complete, so a failed export leaves the
// host as it was. An existing entry of that name is kept (the export fails) unless `replace`
// says otherwise; a link there is replaced, never written through, and the container file
// itself, a folder or a special file is never replaced. A name that cannot be a host file name
// is refused before anything is created, and so is a container path that cannot be opened.
[[nodiscard]] bool ExportFile(Container& container, const std::string& containerPath,
                              const std::string& hostPath, bool replace = false);

// Copies a container file to an open host descriptor (the command line's "cat").
[[nodiscard]] bool ExportFileToDescriptor(Container& container, const std::string& containerPath,
                                          int fd, const std::string& shownName);

// Reads a whole container file into locked memory for the internal viewer: `bytes` holds what
// could be read (nothing when the read failed). False when the file cannot be opened or is empty.
[[nodiscard]] bool ReadFileForViewer(Container& container, const std::string& containerPath,
                                     SecureBuffer* bytes);

// Copies a host file into the container, creating or replacing the container file. Host files
// of 4 GiB or more are refused before the container is touched.
[[nodiscard]] bool ImportFile(Container& container, const std::string& hostPath,
                              const std::string& containerPath);
// The same through `buffers`: a tree workflow keeps one set for all its files (locking and
// wiping fresh buffers per file would cost more than copying a small file).
class TransferBuffers;
[[nodiscard]] bool ImportFile(Container& container, const std::string& hostPath,
                              const std::string& containerPath, TransferBuffers& buffers);

// Renames or moves an entry, makes a folder, deletes a file or an empty folder.
[[nodiscard]] bool RenameEntry(Container& container, const std::string& oldPath,
                               const std::string& newPath);
[[nodiscard]] bool MakeFolder(Container& container, const std::string& path);
[[nodiscard]] bool DeleteEntry(Container& container, const std::string& path);

// Lists the folder `folderPath` (ending with "/"): subfolder names (with "." and ".." of a
// subfolder) and file names with their sizes, or 0 for every file when `withSizes` is false.
// Both outputs are emptied first. kListed when listed (also when empty); kMissing when
// `folderPath` names no folder (errorText untouched); kFailed when a read failed part way: the
// outputs hold what was read and errorText says where.
[[nodiscard]] FolderRead ListFolder(Container& container, const std::string& folderPath,
                                    FolderSet& folders, FileMap& files, bool withSizes);
