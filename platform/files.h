// File helpers: whole-file reading, atomic replacement, CRC-32, size, copy, search.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/containers.h"

namespace velt {

// Reads a whole file; false when it cannot be opened or read.
bool ReadFileBytes(const std::filesystem::path& p, std::string& out);

// Replaces a file atomically: the bytes go to a temporary file beside it, are flushed
// and renamed over the target, so a failure never leaves a half-written file in its
// place. False (with errno-style text in *error when given) on failure; the old file
// then stays as it was.
bool WriteFileAtomic(const std::filesystem::path& p, std::string_view bytes,
                     std::string* error = nullptr);

// As WriteFileAtomic, with the bytes produced in pieces: next is called with an empty
// string to fill and returns false when there is nothing more. Large files thus never
// need one buffer of their whole size. An exception from next removes the temporary
// file and passes on.
bool WriteFileAtomicChunked(const std::filesystem::path& p,
                            const std::function<bool(std::string&)>& next,
                            std::string* error = nullptr);

// Guards mappings of files that another program may cut short while they are read: a page
// touched beyond a file's new end raises SIGBUS, which the handler installed with the first
// guard answers by putting a page of zeros in its place and marking the guard damaged
// (files_mapguard.cpp). A reader asks Damaged() after a read: once it is true, values read
// from the ranges may be zeros rather than the file's. SIGBUS at other addresses goes to the
// handler that was there before. At most 4096 ranges are guarded at once; a range beyond
// is left unguarded.
class TMappingGuard {
public:
    TMappingGuard() = default;
    ~TMappingGuard() { Clear(); }
    TMappingGuard(const TMappingGuard&) = delete;
    TMappingGuard& operator=(const TMappingGuard&) = delete;
    // Guards size bytes from addr as well (a mapping of this process).
    void Add(const void* addr, size_t size);
    // Guards nothing any more (before the ranges are unmapped).
    void Clear();
    // True when a page of a guarded range was cut off since it was added.
    bool Damaged() const;

private:
    std::vector<int32_t> FSlots;
};

// Read-only view of a whole regular file mapped into memory, for readers of large files.
// The view is valid until Close or destruction. A file cut short by another process while
// mapped reads as zeros beyond its new end, and Damaged() is then true (TMappingGuard).
class TMappedFile {
public:
    TMappedFile() = default;
    ~TMappedFile();
    TMappedFile(const TMappedFile&) = delete;
    TMappedFile& operator=(const TMappedFile&) = delete;
    // False when the file cannot be opened or mapped (an empty file gives an empty view).
    // populate: every page is read in at once (for a reader of the whole file); else pages
    // are read as they are touched.
    bool Open(const std::filesystem::path& p, bool populate = true);
    void Close();
    std::string_view View() const {
        return FAddr ? std::string_view(static_cast<const char*>(FAddr), FSize)
                     : std::string_view();
    }
    bool Damaged() const { return FGuard.Damaged(); }

private:
    void* FAddr = nullptr;
    size_t FSize = 0;
    TMappingGuard FGuard;
};

// Lines of a byte buffer, or of a regular file read through a window, for readers of
// large text files: reading through one small window costs far less than a fresh mapping
// touched page by page. Line ends are CR LF, LF or a lone CR. A line handed out stays
// valid until the next call. Before the window is moved or refilled the reader calls the
// function given to OnRefill: bytes handed out earlier are no longer valid after it. The
// window grows where a line is longer, never beyond the bytes of the input still unread.
class TWindowedLineReader {
public:
    explicit TWindowedLineReader(std::string_view bytes) : FB(bytes), FTotal(bytes.size()) {}
    // For a file opened with Open, read through a window of about windowBytes.
    explicit TWindowedLineReader(size_t windowBytes) : FWindow(std::max<size_t>(windowBytes, 1)) {}
    ~TWindowedLineReader();
    TWindowedLineReader(const TWindowedLineReader&) = delete;
    TWindowedLineReader& operator=(const TWindowedLineReader&) = delete;
    // Opens a regular file; false when it cannot be opened or is no regular file. A read
    // failure later raises EInOutError naming the file.
    bool Open(const std::filesystem::path& p);
    void OnRefill(std::function<void()> f) { FBeforeRefill = std::move(f); }

    bool AtEnd() const { return RemainingBytes() == 0; }
    uint64_t RemainingBytes() const { return FTotal - FBase - FPos; }
    // The most lines that the rest of the input can still hold (a character and a line
    // end each).
    size_t MaxLinesLeft() const { return static_cast<size_t>((RemainingBytes() + 1) / 2); }
    // The next line without its end; false at the end of the input.
    bool Next(std::string_view& line);
    // The next line, or "" at the end of the input (as a text file reads past its end).
    std::string_view NextOrEmpty() {
        std::string_view l;
        return Next(l) ? l : std::string_view();
    }
    // The next n bytes (the reader unmoved), read into the window when the file has them;
    // nullptr when the input holds fewer, or when a file's window is smaller than n.
    const char* Peek(size_t n);
    // Passes n bytes that Peek(n) handed out.
    void Skip(size_t n) { FPos += n; }

private:
    void Refill(size_t need);

    std::string_view FB;  // the window (or the whole buffer)
    size_t FPos = 0;      // in the window
    uint64_t FBase = 0;   // input bytes before the window
    uint64_t FTotal = 0;  // input bytes in all
    int FFd = -1;         // the file, or -1 for a buffer
    size_t FWindow = 0;
    std::string FName;
    std::unique_ptr<char[]> FBuf;
    size_t FBufSize = 0;
    std::function<void()> FBeforeRefill;
};

// A writer that collects the bytes of a file and replaces the target atomically on
// Commit(); a writer that is never committed leaves the target untouched.
class TAtomicFile {
public:
    explicit TAtomicFile(std::filesystem::path target) : FTarget(std::move(target)) {}
    std::string& Buffer() { return FBuf; }
    void Write(std::string_view s) { FBuf.append(s); }
    void WriteLine(std::string_view s) {  // with CR LF
        FBuf.append(s);
        FBuf.append("\r\n");
    }
    bool Commit(std::string* error = nullptr) { return WriteFileAtomic(FTarget, FBuf, error); }

private:
    std::filesystem::path FTarget;
    std::string FBuf;
};

// A file streamed into a temporary beside the target and put in its place by Commit
// (flushed to disk, then renamed over the target), for files too large to assemble in
// memory first. A writer destroyed without a successful Commit removes its temporary, so
// the target stays as it was. Writeback to disk starts while the writing goes on, so the
// flush at the end has little left to wait for.
class TAtomicFileWriter {
public:
    explicit TAtomicFileWriter(std::filesystem::path target) : FTarget(std::move(target)) {}
    ~TAtomicFileWriter();
    TAtomicFileWriter(const TAtomicFileWriter&) = delete;
    TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;
    // Creates the temporary; false (errno-style text in *error when given) on failure.
    bool Open(std::string* error = nullptr);
    // Appends bytes; false when this or an earlier write failed or nothing is open.
    bool Write(std::string_view bytes);
    // Flushes and closes the temporary without renaming it; false (temporary removed) on
    // failure. Lets a pair of files be written whole before either replaces its target.
    bool Finish(std::string* error = nullptr);
    // Finishes (when not done yet) and renames; false (target unchanged, temporary
    // removed) on failure.
    bool Commit(std::string* error = nullptr);

private:
    void Discard();
    std::filesystem::path FTarget;
    std::string FTemp;
    int FFd = -1;
    bool FFinished = false;  // temporary closed, waiting for its rename
    int FErr = 0;            // errno of the first failed write
    uint64_t FWritten = 0, FWriteback = 0;
};

// Standard CRC-32 (ISO 3309 / ZIP).
uint32_t Crc32(std::string_view bytes);
// CRC-32 of a whole file; 0 when the file cannot be read.
uint32_t FileCrc32(const std::filesystem::path& p);

// Size in bytes; -1 when the file does not exist or is no regular file.
int64_t FileSize(const std::filesystem::path& p);

// Copies a file and gives the copy the source's modification time; replaces an
// existing target (atomically). False on any failure.
bool CopyFileKeepDate(const std::filesystem::path& from, const std::filesystem::path& to);

// Modification time of a file as TDateTime; 0 when it does not exist.
TDateTime FileDate(const std::filesystem::path& p);

// Names (not paths) of the regular files in dir matching a wildcard pattern with "*" and
// "?", letter case ignored as on the original system; sorted by name.
std::vector<std::string> FindFiles(const std::filesystem::path& dir, std::string_view pattern);
bool WildcardMatch(std::string_view name, std::string_view pattern);  // case-insensitive

// True when a file can be created and removed in dir.
bool DirectoryIsWritable(const std::filesystem::path& dir);

// Appends the path separator when the text does not end with one ("" stays "").
std::string IncludeTrailingPathDelimiter(std::string_view dir);

}  // namespace velt
