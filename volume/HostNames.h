// Names that come from a volume used on the host: the usability check, free names beside an
// existing file, and files created exclusively (never over an existing file or through a link).
#pragma once

#include "platform/NewFile.h"

#include <filesystem>
#include <optional>
#include <string>

// Enough for any folder a user fills by hand; a folder with more copies of one name gets an error
// instead of an endless probe.
inline constexpr int kMaxNumberedNames = 100000;

// True when a volume name (UTF-8) can be used as one host file or folder name: not empty, not
// "." or "..", valid UTF-8 without U+FFFD, no path separator ("/" or "\") and no control
// character. Callers fall back to "File" + row index for a name that fails.
bool IsUsableHostName(const std::string& name);

// `name` with " (number)" put before its extension: "report.doc", 2 -> "report (2).doc". A dot
// at the start of the name does not begin an extension.
std::string NumberedName(const std::string& name, int number);

// The first of `name`, "name (2)", "name (3)", ... that names nothing in `folder` (no file,
// folder or link). Does not create anything.
std::string FreeNameBeside(const std::filesystem::path& folder, const std::string& name);

// Creates `folder`/`name` exclusively through the platform's new-file writer (by the path's
// bytes, one open call per name tried), or, when that name is taken, the first free
// "name (k).ext" beside it. Never opens an existing file and never follows a link at the final
// name. The path created, with `file` open on it; empty, with `file` closed, when creation fails
// for any other reason than a taken name (`file.ErrorText()` says why).
std::optional<std::filesystem::path> CreateExclusive(const std::filesystem::path& folder,
                                                     const std::string& name,
                                                     platform::NewFile& file);

// Creates the file a restore writes, through CreateExclusive: under `name` when it is a usable
// host name and can be created, otherwise under "File" + `rowIndex`.
std::optional<std::filesystem::path> CreateRestoreTarget(const std::filesystem::path& folder,
                                                         const std::string& name, int rowIndex,
                                                         platform::NewFile& file);

// Creates `folder` when it is missing, one level only (a missing parent is not made). True when
// `folder` is a folder afterwards.
bool MakeFolderOneLevel(const std::filesystem::path& folder);
