// Preference storage against a hostile or failing file system: whatever is left at a temporary name,
// symlinks that lead out of the root, errors at every step of a save, a directory flush that fails,
// and a file system without the no-replace rename.
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>

#include "services_support.hpp"
#include "tessel_dynload/dynamic_library.hpp"
#include "tessel_dynload/internal/preference_io.hpp"
#include "tessel_dynload/preferences.hpp"

namespace tessel::testing {
namespace {

// Returns nullopt only when the file cannot be opened; binary mode keeps every byte as stored.
std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates the parent directories first, then truncates and writes the bytes verbatim.
void write_file(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

/** Where an injected error strikes; the real call otherwise. */
enum class At { write, file_flush, directory_flush, rename, no_replace, unlink, nowhere };
// Globals because the wrappers capture nothing; SetUp and TearDown reset the failure knob.
At failing_at = At::nowhere;
int failing_errno = 0;
// Directories are recorded by device and inode, so a test can match a flushed descriptor to a
// path.
std::set<std::pair<dev_t, ino_t>> flushed;  // every directory flushed

// Lets one fsync wrapper tell directory flushes from file flushes, so each can be failed on its
// own.
bool is_directory(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

// Gives the same device and inode pair a directory's descriptor yields, to look it up in flushed.
std::pair<dev_t, ino_t> identity(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return {info.st_dev, info.st_ino};
}

internal::PreferenceFileOps injected_ops() {
    // Value-initialized, so openat and unlinkat stay as value-initialized here while the four
    // wrappers below fail only at their own knob and otherwise make the real call.
    internal::PreferenceFileOps ops{};
    ops.write = [](int fd, const void* data, size_t size) -> ssize_t {
        if (failing_at == At::write) return errno = failing_errno, -1;
        return ::write(fd, data, size);
    };
    ops.fsync = [](int fd) {
        const bool directory = is_directory(fd);
        // Whether the descriptor is a directory decides which knob applies to this flush.
        if (failing_at == (directory ? At::directory_flush : At::file_flush)) return errno = failing_errno, -1;
        if (directory) {
            struct stat info {};
            ::fstat(fd, &info);
            // Only directory flushes that got past the knob are recorded.
            flushed.insert({info.st_dev, info.st_ino});
        }
        return ::fsync(fd);
    };
    ops.renameat = [](int from_dir, const char* from, int to_dir, const char* to) {
        if (failing_at == At::rename) return errno = failing_errno, -1;
        return ::renameat(from_dir, from, to_dir, to);
    };
    ops.rename_noreplace = [](int from_dir, const char* from, int to_dir, const char* to) {
        if (failing_at == At::no_replace) return errno = failing_errno, -1;
        // With RENAME_NOREPLACE, renameat2 refuses with EEXIST when the destination exists.
        return ::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE);
    };
    return ops;
}

class PreferenceFaults : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        set_preference_storage_root(root.path());
        ns = literal("pellam_marble_wall");
        // Injected operations go in for every test; the ones returned here are reinstalled in
        // TearDown.
        previous = internal::replace_preference_file_ops(injected_ops());
        failing_at = At::nowhere;
        // flushed outlives each test, so it is emptied here.
        flushed.clear();
    }
    void TearDown() override {
        failing_at = At::nowhere;
        internal::replace_preference_file_ops(previous);
        set_preference_storage_root(std::nullopt);
        ServicesTest::TearDown();
    }

    fs::path value_file(std::string_view key, std::string_view kind) const {
        return root / "pellam_marble_wall" / (std::string(key) + "." + std::string(kind));
    }
    int32_t save(std::string_view key, std::string_view text) {
        // The full text size is passed, so the whole string is stored.
        return tessel_jit_storage_save_ascii(ns, literal(key), literal(text), static_cast<int32_t>(text.size()));
    }
    int32_t load(std::string_view key) {
        // Only the count matters to these tests, so the array stays zero-filled.
        std::array<int32_t, 16> values{};
        const int32_t dest = name_hash("prefs.faults.dest");
        tessel_jit_register_global_i32_array(dest, 0, values.data(), 16);
        const int32_t result = tessel_jit_storage_load_ascii(ns, literal(key), dest, 16);
        clear_registered_global_memory();
        return result;
    }
    /** The entries of the namespace directory, by name. */
    std::set<std::string> entries() const {
        std::set<std::string> names;
        // filename() gives bare names so tests compare against names such as "wall.ascii".
        for (const auto& e : fs::directory_iterator(root / "pellam_marble_wall")) names.insert(e.path().filename());
        return names;
    }

    TempDir root;
    int32_t ns = 0;
    internal::PreferenceFileOps previous{};
};

TEST_F(PreferenceFaults, WhateverSitsAtTheTemporaryNameNeverBlocksASave) {
    const fs::path temp = value_file("wall", "ascii.tmp");
    const struct {
        const char* name;
        void (*plant)(const fs::path&);
    } cases[] = {
        {"empty directory", [](const fs::path& p) { fs::create_directories(p); }},
        {"directory with a file", [](const fs::path& p) { write_file(p / "inside", "x"); }},
        {"FIFO", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }},
        {"symlink to a directory",
         [](const fs::path& p) { fs::create_directory_symlink(p.parent_path().parent_path(), p); }},
        {"dangling symlink", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "none", p); }},
        {"read-only file",
         [](const fs::path& p) {
             write_file(p, "stale");
             // Only the owner may read, so the stale file cannot be opened for writing.
             fs::permissions(p, fs::perms::owner_read);
         }},
    };
    for (const auto& c : cases) {
        // remove_all at the end of each case deletes the namespace directory, so it is made again
        // before planting.
        fs::create_directories(temp.parent_path());
        c.plant(temp);
        // Two saves in a row, so the second also meets whatever the first left at the temporary
        // name.
        for (const char* value : {"MW2FIRST", "MW2SECOND"}) {
            EXPECT_EQ(save("wall", value), 1) << c.name;
            EXPECT_EQ(read_file(value_file("wall", "ascii")), value) << c.name;
        }
        // Nothing but the value and, where it could not be cleared, what was planted.
        std::set<std::string> left = entries();
        // The value file and whatever is still at the temporary name are the only names allowed to
        // remain.
        left.erase("wall.ascii");
        left.erase("wall.ascii.tmp");
        EXPECT_TRUE(left.empty()) << c.name << ": " << *left.begin();
        fs::remove_all(root / "pellam_marble_wall");
    }
}

TEST_F(PreferenceFaults, LoadsAndSavesStayInsideTheRoot) {
    TempDir outside;
    write_file(outside / "wall.ascii", "MW2SECRET");
    write_file(outside / "sound.i32", "7\n");

    // The value file a symlink out of the root.
    fs::create_directories(root / "pellam_marble_wall");
    fs::create_symlink(outside / "wall.ascii", value_file("wall", "ascii"));
    fs::create_symlink(outside / "sound.i32", value_file("sound", "i32"));
    // The outside file is readable, yet the ascii load gives -1 and the i32 load the default, so a
    // symlink at a value file is not followed.
    EXPECT_EQ(load("wall"), -1);
    EXPECT_EQ(tessel_jit_storage_load_i32(ns, literal("sound"), 99), 99);

    // The namespace directory a symlink out of the root.
    fs::remove_all(root / "pellam_marble_wall");
    fs::create_directory_symlink(outside.path(), root / "pellam_marble_wall");
    // A namespace directory that is a symlink is refused too: loads fail, the save returns 0 and
    // the outside file keeps its old content.
    EXPECT_EQ(load("wall"), -1);
    EXPECT_EQ(tessel_jit_storage_load_i32(ns, literal("sound"), 99), 99);
    EXPECT_EQ(save("wall", "MW2OVERWRITE"), 0);
    EXPECT_EQ(read_file(outside / "wall.ascii"), "MW2SECRET");

    // A root that is itself a symlink is the user's choice and is followed.
    fs::remove(root / "pellam_marble_wall");
    fs::create_directory_symlink(outside.path(), root / "linked");
    set_preference_storage_root(root / "linked");
    // Saves under the linked root need the namespace directory inside the link target.
    fs::create_directories(outside / "pellam_marble_wall");
    EXPECT_EQ(save("wall", "MW2LINKED"), 1);
    // 9 is the length of "MW2LINKED", read back through the linked root.
    EXPECT_EQ(load("wall"), 9);
}

TEST_F(PreferenceFaults, ANewNamespaceDirectoryIsFlushedIntoTheRoot) {
    ASSERT_EQ(save("wall", "MW2A"), 1);
    // The first save flushes both the root and the new namespace directory.
    EXPECT_EQ(flushed.count(identity(root.path())), 1u);
    EXPECT_EQ(flushed.count(identity(root / "pellam_marble_wall")), 1u);

    // When that flush fails nothing is written.
    fs::remove_all(root / "pellam_marble_wall");
    failing_at = At::directory_flush;
    failing_errno = EIO;
    // With the directory flush failing the save returns 0 before any value file exists, so the
    // namespace directory is flushed before the value is written.
    EXPECT_EQ(save("wall", "MW2A"), 0);
    EXPECT_FALSE(fs::exists(value_file("wall", "ascii")));
}

TEST_F(PreferenceFaults, EveryFailingStepFailsTheSaveAndKeepsTheOldValue) {
    const struct {
        At at;
        int error;
    } cases[] = {
        {At::write, EIO},         {At::write, ENOSPC}, {At::file_flush, EIO},
        {At::file_flush, ENOSPC}, {At::rename, EIO},   {At::rename, ENOSPC},
    };
    for (const auto& c : cases) {
        failing_at = At::nowhere;
        // Both old values are written again with no failure before each case.
        ASSERT_EQ(save("wall", "MW2OLD"), 1);
        ASSERT_EQ(tessel_jit_storage_save_i32(ns, literal("sound"), 1), 1);
        failing_at = c.at;
        failing_errno = c.error;
        const std::string what = std::to_string(static_cast<int>(c.at)) + " errno " + std::to_string(c.error);
        EXPECT_EQ(save("wall", "MW2NEWVALUE"), 0) << what;
        EXPECT_EQ(tessel_jit_storage_save_i32(ns, literal("sound"), 0), 0) << what;
        EXPECT_EQ(read_file(value_file("wall", "ascii")), "MW2OLD") << what;
        EXPECT_EQ(read_file(value_file("sound", "i32")), "1\n") << what;
        // Exactly the two value files remain, so no failed step leaves a temporary file.
        EXPECT_EQ(entries(), (std::set<std::string>{"wall.ascii", "sound.i32"})) << what;
    }
}

TEST_F(PreferenceFaults, AFailedDirectoryFlushIsAFailedSaveWithTheValueInPlace) {
    ASSERT_EQ(save("wall", "MW2OLD"), 1);
    failing_at = At::directory_flush;
    for (int error : {EIO, ENOSPC}) {
        failing_errno = error;
        // The save returns 0 though the file already holds the new value, and no temporary file
        // remains.
        EXPECT_EQ(save("wall", "MW2NEW"), 0);
        EXPECT_EQ(read_file(value_file("wall", "ascii")), "MW2NEW");
        EXPECT_EQ(entries(), (std::set<std::string>{"wall.ascii"}));
    }
}

TEST_F(PreferenceFaults, NoReplaceRenameFallsBackToALinkWhereTheFileSystemRefusesIt) {
    TempDir dir;
    failing_at = At::no_replace;
    // EINVAL and ENOSYS make the move succeed anyway with the same outcome as the no-replace call.
    for (int error : {EINVAL, ENOSYS}) {
        failing_errno = error;
        write_file(dir / "a", "first");
        write_file(dir / "taken", "second");
        ASSERT_TRUE(atomic_rename_no_replace(dir / "a", dir / "b").ok()) << error;
        EXPECT_EQ(read_file(dir / "b"), "first");
        EXPECT_FALSE(fs::exists(dir / "a"));

        // An occupied destination still fails with EEXIST, and neither file changes.
        const Status taken = atomic_rename_no_replace(dir / "b", dir / "taken");
        EXPECT_EQ(taken.error(), "atomic no-replace rename " + (dir / "b").string() + " -> " +
                                     (dir / "taken").string() + " failed: File exists");
        EXPECT_EQ(read_file(dir / "taken"), "second");
        EXPECT_EQ(read_file(dir / "b"), "first");
        // Removing b lets the next error value start from the same two files.
        fs::remove(dir / "b");
    }
    // Other errors are the rename's answer.
    failing_errno = EIO;
    write_file(dir / "a", "first");
    // Any other error is reported as is, and the source stays where it was.
    EXPECT_EQ(atomic_rename_no_replace(dir / "a", dir / "c").error(),
              "atomic no-replace rename " + (dir / "a").string() + " -> " + (dir / "c").string() +
                  " failed: Input/output error");
    EXPECT_TRUE(fs::exists(dir / "a"));
}

// When the old name cannot be dropped after the link, the rename fails as a whole: the new name goes
// again, so that the file is where it was and a retry can succeed.
TEST_F(PreferenceFaults, AFallbackThatCannotDropTheOldNameLeavesNoNewOne) {
    TempDir dir;
    failing_at = At::unlink;
    write_file(dir / "a", "first");
    // A file system without the no-replace rename, where the source name ("a") cannot be dropped.
    internal::PreferenceFileOps ops = injected_ops();
    // The no-replace call always fails with EINVAL here, so every rename takes the other path.
    ops.rename_noreplace = [](int, const char*, int, const char*) { return errno = EINVAL, -1; };
    ops.unlinkat = [](int dir, const char* name) {
        // Only dropping the name "a" fails, with EROFS.
        if (failing_at == At::unlink && fs::path(name).filename() == "a") return errno = EROFS, -1;
        return ::unlinkat(dir, name, 0);
    };
    // The operations saved in SetUp still restore the real ones in TearDown.
    internal::replace_preference_file_ops(ops);
    // The error text carries the failing unlink's errno.
    EXPECT_EQ(atomic_rename_no_replace(dir / "a", dir / "b").error(),
              "atomic no-replace rename " + (dir / "a").string() + " -> " + (dir / "b").string() +
                  " failed: Read-only file system");
    EXPECT_EQ(read_file(dir / "a"), "first");
    EXPECT_FALSE(fs::exists(dir / "b"));

    failing_at = At::nowhere;
    // With the knob cleared the same rename succeeds, so the first attempt left nothing in its
    // way.
    ASSERT_TRUE(atomic_rename_no_replace(dir / "a", dir / "b").ok());
    EXPECT_EQ(read_file(dir / "b"), "first");
    EXPECT_FALSE(fs::exists(dir / "a"));
}

}  // namespace
}  // namespace tessel::testing
