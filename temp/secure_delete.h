// SPDX-License-Identifier: GPL-3.0-or-later
// Removal of a host folder tree: plain, or overwritten and renamed first, or handed to the
// external Eraser program. Symbolic links are removed as links and never followed, and no
// removal crosses into another file system: an entry on another mount than the folder itself (a
// container mounted there) is neither entered nor removed, nor are the folders above it, and each
// such entry is named in the toolkit's error log.
#pragma once
#include <wx/arrstr.h>
#include <wx/string.h>

#include <functional>
#include <string>
#include <vector>

// Removes every file and folder below `folder` and then `folder` itself. Failures are silent
// and leave the entries in place, except entries on another mount (reported, see above).
void DeleteTreeNormal(const wxString& folder);

// As DeleteTreeNormal, but every file is first overwritten with zeros (synced to the device),
// renamed to "~" and then removed; every folder is renamed to "~" beside it before it is
// removed. An existing "~" is never replaced: the entry is then removed under its own name.
// Failures to overwrite or rename a file go to the toolkit's error log.
void DeleteTreeSecure(const wxString& folder);

// The program's words of `eraserCommandline`: itself as one word when it names an existing file,
// otherwise split as a shell splits words.
wxArrayString EraserProgramWords(const wxString& eraserCommandline);

// The argument vector that hands `folder` to Eraser: the program (`eraserCommandline` as one
// word when it names an existing file, otherwise split as a shell splits words), "-folder",
// `folder`, "-subfolders", then `eraserArguments` split as a shell splits words.
wxArrayString EraserArgv(const wxString& eraserCommandline, const wxString& eraserArguments,
                         const wxString& folder);

// Starts Eraser on `folder` without waiting for it and without a shell, its standard input,
// output and error on /dev/null (nobody reads them). Returns the process id, or 0 when it could
// not be started, no program is given or `folder` holds an entry on another mount (each
// reported through the toolkit's log; the folder stays).
long RunEraser(const wxString& folder, const wxString& eraserCommandline,
               const wxString& eraserArguments);

// Whether `eraserCommandline` names a program that erases one file at a time, as shred does (the
// default): it is then run on each file of the folder, never given the folder itself.
bool ErasesEachFile(const wxString& eraserCommandline);
// The argument vector for one file: the program's words, `eraserArguments` split as a shell
// splits words, and "-": the file is the program's standard output (see EraseEachFile).
wxArrayString FileEraserArgv(const wxString& eraserCommandline, const wxString& eraserArguments);
// As DeleteTreeSecure, but each regular file is erased by the program (FileEraserArgv) instead of
// overwritten here: the file is opened without following a link, the program gets it as its
// standard output (so it can reach nothing else, whatever the name), and is waited for; then the
// file is renamed to "~" and removed, and so are the folders. Links are removed, never followed;
// entries on another mount are left and reported. A file the program could not erase (it is
// missing, or failed) is overwritten with zeros before it goes, and that is logged once.
void EraseEachFile(const wxString& folder, const wxString& eraserCommandline,
                   const wxString& eraserArguments);
// Runs a file eraser's argument vector on the file `path` and returns its exit status (0 = the
// file is erased), or -1. The default opens the file as EraseEachFile says and runs the program
// with RunWithOutputOn; tests put a recorder in its place.
using FileEraserRunner =
    std::function<int(const std::vector<std::string>& argv, const std::string& path)>;
void SetFileEraserRunner(FileEraserRunner runner);  // an empty function restores the default

// Starts a program from its argument vector and returns its process id, or a value <= 0 when it
// could not be started. The default starts it detached with SpawnWithNullStdio and reaps it in
// the background; tests put a recorder or a waiting launcher in its place.
using EraserLauncher = std::function<long(const std::vector<std::string>& argv)>;
void SetEraserLauncher(EraserLauncher launcher);  // an empty function restores the default
