// The rows of the file list without their window: adding a file, a row's column texts and
// the preview of its output names, re-applying settings, and the PDF files of a folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "jobengine.h"
#include "settings.h"

namespace vc {

// Opens, counts and closes: the page count, or the engine's result code.
int GetPdfPageCount(IConverter& engine, const std::string& path, const char* owner, const char* user);
// The page count with the password retry: no password, then as owner, then as user password.
int CountPagesWithRetry(IConverter& engine, const std::string& path, const std::string& password);

// The record of a new row: a copy of the defaults with the path and the page count; nothing
// when the file is missing, unreadable or no PDF (a locked PDF is added with -4).
std::optional<JobSettings> MakeRow(IConverter& engine, const std::string& path, const JobSettings& defaults);
// Settings applied to a row: a copy of s keeping the row's path, counted again with s's password.
JobSettings ReapplyRow(IConverter& engine, const JobSettings& row, const JobSettings& s);

// Column texts of a row. Column 2 is nullopt for a selection outside 0..5 (left unchanged).
std::string PageCountText(int pageCount);
std::optional<std::string> RangeText(const JobSettings& job);
// Column 3: the preview for the extension of the job's effective type ("" when the count is
// not above 0).
std::string PreviewText(const JobSettings& job, int edition);
// The names the run writes, first "~" last: "report0001~report0010.jpg".
std::string PreviewOutputName(const JobSettings& job, const std::string& ext);

// The PDF files (last extension ".pdf" in any case) of a folder, regular files only, each
// folder's entries sorted; with subfolders, a folder's own files before those below it, depth
// first, without following links to folders.
std::vector<std::string> ListPdfFiles(const std::string& folder, bool includeSubfolders);

}  // namespace vc
