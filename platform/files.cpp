// File helpers.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>

#include "platform/datetime.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace velt {
namespace {

std::string TempNameBeside(const fs::path& target) {
    static std::mt19937_64 rng(std::random_device{}());
    return target.string() + ".tmp" + std::to_string(getpid()) + "_" +
           std::to_string(rng() % 1000000000ULL);
}

bool WriteAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool ReadFileBytes(const fs::path& p, std::string& out) {
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return false;
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    // One block read of the known size: collection and cube files run to hundreds of
    // megabytes, which a character-by-character copy would crawl through.
    std::string data;
    std::error_code sec;
    uintmax_t size = fs::file_size(p, sec);
    if (!sec && size < static_cast<uintmax_t>(data.max_size())) {
        data.resize(static_cast<size_t>(size));
        in.read(data.data(), static_cast<std::streamsize>(size));
        data.resize(static_cast<size_t>(in.gcount()));
        if (in.bad()) return false;
        in.clear();
    }
    // Whatever follows (a file that grew, or one whose size is unknown) comes as a stream.
    data.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    out.swap(data);
    return true;
}

bool WriteFileAtomic(const fs::path& p, std::string_view bytes, std::string* error) {
    TAtomicFileWriter w(p);
    if (!w.Open(error)) return false;
    w.Write(bytes);  // a failed write is reported by Commit
    return w.Commit(error);
}

bool WriteFileAtomicChunked(const fs::path& p, const std::function<bool(std::string&)>& next,
                            std::string* error) {
    TAtomicFileWriter w(p);  // an exception from next removes the temporary file
    if (!w.Open(error)) return false;
    std::string chunk;
    for (;;) {
        chunk.clear();
        if (!next(chunk) || !w.Write(chunk)) break;
    }
    return w.Commit(error);
}

TAtomicFileWriter::~TAtomicFileWriter() { Discard(); }

void TAtomicFileWriter::Discard() {
    if (FFd >= 0) ::close(FFd);
    if (FFd >= 0 || FFinished) ::unlink(FTemp.c_str());
    FFd = -1;
    FFinished = false;
}

bool TAtomicFileWriter::Open(std::string* error) {
    Discard();
    FTemp = TempNameBeside(FTarget);
    FErr = 0;
    FWritten = FWriteback = 0;
    // The temporary is created with the permissions of the file it replaces, so a private
    // file is never readable by others, not even for a moment; the umask can only narrow
    // them at creation, and fchmod then gives back exactly the target's.
    struct stat st {};
    const bool replaces = ::stat(FTarget.c_str(), &st) == 0;
    const mode_t mode = replaces ? (st.st_mode & 07777) : 0644;
    FFd = ::open(FTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (FFd < 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    if (replaces) ::fchmod(FFd, mode);
    return true;
}

bool TAtomicFileWriter::Write(std::string_view bytes) {
    if (FFd < 0 || FErr != 0) return false;
    if (!WriteAll(FFd, bytes)) {
        FErr = errno != 0 ? errno : EIO;
        return false;
    }
    FWritten += bytes.size();
    // Hand what has gathered to the disk now rather than all of it at the final flush;
    // this only starts the writeback (the flush in Commit still waits for all of it).
    constexpr uint64_t kWritebackStep = uint64_t{8} << 20;
    if (FWritten - FWriteback >= kWritebackStep) {
        ::sync_file_range(FFd, static_cast<off_t>(FWriteback),
                          static_cast<off_t>(FWritten - FWriteback), SYNC_FILE_RANGE_WRITE);
        FWriteback = FWritten;
    }
    return true;
}

bool TAtomicFileWriter::Finish(std::string* error) {
    if (FFinished) return true;
    if (FFd < 0) {
        if (error) *error = std::strerror(EBADF);
        return false;
    }
    int err = FErr;
    if (err == 0 && ::fsync(FFd) != 0) err = errno;
    if (::close(FFd) != 0 && err == 0) err = errno;
    FFd = -1;
    if (err != 0) {
        ::unlink(FTemp.c_str());
        if (error) *error = std::strerror(err);
        return false;
    }
    FFinished = true;
    return true;
}

bool TAtomicFileWriter::Commit(std::string* error) {
    if (!Finish(error)) return false;
    FFinished = false;
    if (::rename(FTemp.c_str(), FTarget.c_str()) != 0) {
        const int err = errno;
        ::unlink(FTemp.c_str());
        if (error) *error = std::strerror(err);
        return false;
    }
    return true;
}

TWindowedLineReader::~TWindowedLineReader() {
    if (FFd >= 0) ::close(FFd);
}

bool TWindowedLineReader::Open(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    if (FFd >= 0) ::close(FFd);
    FFd = fd;
    FName = p.string();
    FB = std::string_view();
    FPos = 0;
    FBase = 0;
    FTotal = static_cast<uint64_t>(st.st_size);
    return true;
}

bool TWindowedLineReader::Next(std::string_view& line) {
    for (;;) {
        const char* base = FB.data() + FPos;
        const size_t n = FB.size() - FPos;
        const bool last = FBase + FB.size() >= FTotal;  // nothing beyond the window
        if (n == 0 && last) return false;
        const size_t len = LineLength(std::string_view(base, n));
        // A line without its end in the window, or a CR last in it (an LF may follow),
        // needs more of the file.
        if (!last && (len == n || (base[len] == '\r' && len + 1 == n))) {
            Refill(2 * n + 1);
            continue;
        }
        FPos += len;
        if (len < n) {
            ++FPos;
            if (base[len] == '\r' && FPos < FB.size() && FB[FPos] == '\n') ++FPos;
        }
        line = std::string_view(base, len);
        return true;
    }
}

const char* TWindowedLineReader::Peek(size_t n) {
    if (FB.size() - FPos >= n) return FB.data() + FPos;
    if (FFd < 0 || RemainingBytes() < n || n > FWindow) return nullptr;
    Refill(n);
    return FB.size() - FPos >= n ? FB.data() + FPos : nullptr;
}

// Moves the bytes not yet passed to the front of the window (grown to at least need
// bytes, but never beyond the rest of the input) and reads on behind them.
void TWindowedLineReader::Refill(size_t need) {
    if (FBeforeRefill) FBeforeRefill();
    const size_t keep = FB.size() - FPos;
    const uint64_t left = FTotal - FBase - FPos;  // the kept bytes and those still unread
    const size_t cap = static_cast<size_t>(
        std::max<uint64_t>(std::min<uint64_t>(std::max(FWindow, need), left), 1));
    if (FBufSize < cap) {
        // Not zero-filled: every byte handed out is read from the file first.
        std::unique_ptr<char[]> grown(new char[cap]);
        if (keep > 0) std::memcpy(grown.get(), FB.data() + FPos, keep);
        FBuf = std::move(grown);
        FBufSize = cap;
    } else if (keep > 0) {
        std::memmove(FBuf.get(), FB.data() + FPos, keep);
    }
    FBase += FPos;
    FPos = 0;
    size_t filled = keep;
    uint64_t unread = FTotal - FBase - keep;
    while (filled < cap && unread > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(cap - filled, unread));
        const ssize_t r = ::read(FFd, FBuf.get() + filled, want);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) throw EInOutError("cannot read " + FName);
        if (r == 0) {  // the file became shorter: its end is here
            FTotal = FBase + filled;
            break;
        }
        filled += static_cast<size_t>(r);
        unread -= static_cast<uint64_t>(r);
    }
    FB = std::string_view(FBuf.get(), filled);
}

TMappedFile::~TMappedFile() { Close(); }

void TMappedFile::Close() {
    FGuard.Clear();
    if (FAddr) ::munmap(FAddr, FSize);
    FAddr = nullptr;
    FSize = 0;
}

bool TMappedFile::Open(const fs::path& p, bool populate) {
    Close();
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok && st.st_size > 0) {
        void* a = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ,
                         MAP_PRIVATE | (populate ? MAP_POPULATE : 0), fd, 0);
        if (a == MAP_FAILED) {
            ok = false;
        } else {
            FAddr = a;
            FSize = static_cast<size_t>(st.st_size);
            FGuard.Add(FAddr, FSize);
        }
    }
    ::close(fd);
    return ok;
}

uint32_t Crc32(std::string_view bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* p = reinterpret_cast<const Bytef*>(bytes.data());
    size_t left = bytes.size();
    while (left > 0) {
        uInt chunk = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
        crc = crc32(crc, p, chunk);
        p += chunk;
        left -= chunk;
    }
    return static_cast<uint32_t>(crc);
}

uint32_t FileCrc32(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::error_code ec;
    if (!in || !fs::is_regular_file(p, ec)) return 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    std::vector<char> buf(1 << 16);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        std::streamsize n = in.gcount();
        if (n > 0)
            crc = crc32(crc, reinterpret_cast<const Bytef*>(buf.data()), static_cast<uInt>(n));
    }
    if (in.bad()) return 0;
    return static_cast<uint32_t>(crc);
}

int64_t FileSize(const fs::path& p) {
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return -1;
    auto n = fs::file_size(p, ec);
    return ec ? -1 : static_cast<int64_t>(n);
}

bool CopyFileKeepDate(const fs::path& from, const fs::path& to) {
    std::string data;
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0 || !ReadFileBytes(from, data)) return false;
    if (!WriteFileAtomic(to, data)) return false;
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    return ::utimensat(AT_FDCWD, to.c_str(), times, 0) == 0;
}

TDateTime FileDate(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return UnixToDateTime(st.st_mtim.tv_sec);
}

bool WildcardMatch(std::string_view name, std::string_view pattern) {
    // Iterative matching with one backtrack point for the last "*".
    size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::vector<std::string> FindFiles(const fs::path& dir, std::string_view pattern) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        if (!it->is_regular_file(ec2)) continue;
        std::string name = it->path().filename().string();
        if (WildcardMatch(name, pattern)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool DirectoryIsWritable(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return false;
    fs::path probe = dir / (".veltwritetest" + std::to_string(getpid()));
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

std::string IncludeTrailingPathDelimiter(std::string_view dir) {
    std::string d(dir);
    if (!d.empty() && d.back() != '/') d += '/';
    return d;
}

}  // namespace velt
