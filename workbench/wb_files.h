// The workbench's list of recently used files and its place in the registry, and the
// filter of the open dialog. What a file is, the suite's recogniser says (wb_open.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace velt {

// The recent-files rule: path moves to the front (an equal entry further down and empty
// entries are dropped), the list keeps at most maxCount entries.
void AddRecentFile(std::vector<std::string>& list, const std::string& path, size_t maxCount);
// At most this many recent files are kept.
constexpr size_t kMaxRecentFiles = 10;
// Writes the list into the registry sub-key "lastfiles" ("nfiles", "f001", ...), the form
// LoadLastFiles reads; stale entries beyond the list are removed. False when the
// registry cannot be written.
bool SaveLastFiles(const std::vector<std::string>& list);

// Filter of the open dialog, Qt's form.
std::string OpenFileFilter();

}  // namespace velt
