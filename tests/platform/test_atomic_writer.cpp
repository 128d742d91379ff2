// The streaming atomic writer: the target is replaced only by a successful Commit, and a
// writer that fails or is abandoned leaves the old file and no temporary behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/files.h"

namespace velt {
namespace {

namespace fs = std::filesystem;

class AtomicFileWriter : public ::testing::Test {
protected:
    void SetUp() override {
        FDir = fs::temp_directory_path() / ("velt_atomic_writer_" + std::to_string(::getpid()));
        fs::remove_all(FDir);
        fs::create_directories(FDir);
    }
    void TearDown() override { fs::remove_all(FDir); }
    std::string Read(const fs::path& p) {
        std::string s;
        EXPECT_TRUE(ReadFileBytes(p, s));
        return s;
    }
    size_t EntriesInDir() {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(FDir)) ++n;
        return n;
    }
    fs::path FDir;
};

TEST_F(AtomicFileWriter, CommitReplacesTheFileWithEverythingWritten) {
    const fs::path target = FDir / "big.bin";
    ASSERT_TRUE(WriteFileAtomic(target, "old"));
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    // More than one writeback step, in pieces of uneven size.
    std::string expected;
    TAtomicFileWriter w(target);
    ASSERT_TRUE(w.Open());
    for (int i = 0; expected.size() < (size_t{20} << 20); ++i) {
        const std::string piece(static_cast<size_t>(100000 + i * 37),
                                static_cast<char>('a' + i % 26));
        ASSERT_TRUE(w.Write(piece));
        expected += piece;
        if (i == 3) {
            EXPECT_EQ(Read(target), "old") << "the target is untouched while writing";
        }
    }
    ASSERT_TRUE(w.Commit());
    EXPECT_TRUE(Read(target) == expected);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "the permissions of the replaced file stay";
    EXPECT_EQ(EntriesInDir(), 1u);
    EXPECT_FALSE(w.Write("late")) << "a committed writer is closed";
    EXPECT_FALSE(w.Commit());
    EXPECT_TRUE(Read(target) == expected);
}

// The temporary carries the replaced file's permissions as soon as it exists, whatever the
// umask; a new file gets rw-r--r-- narrowed by the umask.
TEST_F(AtomicFileWriter, TemporaryHasTheTargetsPermissionsFromTheStart) {
    struct Row {
        mode_t target, mask, expected;
    } rows[] = {
        {0600, 0, 0600}, {0640, 0, 0640}, {0664, 077, 0664}, {0, 022, 0644}, {0, 077, 0600}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.target);
        const fs::path target = FDir / "t.bin";
        fs::remove(target);
        if (r.target != 0) {
            ASSERT_TRUE(WriteFileAtomic(target, "old"));
            ASSERT_EQ(::chmod(target.c_str(), r.target), 0);
        }
        const mode_t before = ::umask(r.mask);
        TAtomicFileWriter w(target);
        const bool opened = w.Open();
        ::umask(before);
        ASSERT_TRUE(opened);
        int temporaries = 0;
        for (const auto& e : fs::directory_iterator(FDir)) {
            if (e.path() == target) continue;
            ++temporaries;
            struct stat st {};
            ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, r.expected) << e.path();
        }
        EXPECT_EQ(temporaries, 1);
        ASSERT_TRUE(w.Commit());
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, r.expected);
    }
}

TEST_F(AtomicFileWriter, AbandonedWriterLeavesTheOldFile) {
    const fs::path target = FDir / "keep.txt";
    ASSERT_TRUE(WriteFileAtomic(target, "old"));
    {
        TAtomicFileWriter w(target);
        ASSERT_TRUE(w.Open());
        ASSERT_TRUE(w.Write("new bytes"));
        EXPECT_EQ(EntriesInDir(), 2u);  // the temporary beside the target
    }
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(EntriesInDir(), 1u);
}

TEST_F(AtomicFileWriter, FinishedWriterReplacesTheTargetOnlyAtCommit) {
    const fs::path target = FDir / "pair.txt";
    ASSERT_TRUE(WriteFileAtomic(target, "old"));
    {
        TAtomicFileWriter w(target);
        ASSERT_TRUE(w.Open());
        ASSERT_TRUE(w.Write("dropped"));
        ASSERT_TRUE(w.Finish());
        EXPECT_FALSE(w.Write("late")) << "a finished writer takes no more bytes";
        EXPECT_EQ(Read(target), "old");
        EXPECT_EQ(EntriesInDir(), 2u);
    }
    EXPECT_EQ(Read(target), "old") << "finished but never committed";
    EXPECT_EQ(EntriesInDir(), 1u);

    TAtomicFileWriter w(target);
    ASSERT_TRUE(w.Open());
    ASSERT_TRUE(w.Write("new"));
    ASSERT_TRUE(w.Finish());
    ASSERT_TRUE(w.Finish()) << "finishing twice is harmless";
    ASSERT_TRUE(w.Commit());
    EXPECT_EQ(Read(target), "new");
    EXPECT_EQ(EntriesInDir(), 1u);
    EXPECT_FALSE(w.Finish());
}

TEST_F(AtomicFileWriter, FailuresAreReportedAndLeaveNoTemporary) {
    TAtomicFileWriter unopened(FDir / "x.txt");
    EXPECT_FALSE(unopened.Write("a"));
    EXPECT_FALSE(unopened.Commit());

    std::string error;
    TAtomicFileWriter noDir(FDir / "no" / "such" / "x.txt");
    EXPECT_FALSE(noDir.Open(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(noDir.Write("a"));

    // A directory in the target's place cannot be replaced by a file.
    const fs::path target = FDir / "taken";
    ASSERT_TRUE(fs::create_directory(target));
    ASSERT_TRUE(WriteFileAtomic(target / "inside.txt", "kept"));
    TAtomicFileWriter w(target);
    ASSERT_TRUE(w.Open());
    ASSERT_TRUE(w.Write("bytes"));
    error.clear();
    EXPECT_FALSE(w.Commit(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(Read(target / "inside.txt"), "kept");
    EXPECT_EQ(EntriesInDir(), 1u) << "the temporary is gone";
}

}  // namespace
}  // namespace velt
