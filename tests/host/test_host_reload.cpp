// Hot reload: new builds swapped in mid-run carry on with the running state; builds that cannot take
// over are refused with their reason, or, when they crash in their first frames, replaced by the build
// from before; builds written over the watched file in place never change a running one; and a hundred
// swaps leave nothing behind.
#include <algorithm>
#include <set>

#include "host_process.hpp"

namespace {

using namespace host_testing;
using namespace std::chrono_literals;

class HostReload : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        fs::create_directories(dir_ / "mod");
        module_ = dir_ / "mod" / "libpellam_marble_wall.so";
    }
    /** Puts a file in place of the watched module the way a build does: written beside it, then renamed. */
    void replace_module(const std::string& bytes) {
        std::ofstream(dir_ / "mod" / "next.so", std::ios::binary | std::ios::trunc) << bytes;
        fs::rename(dir_ / "mod" / "next.so", module_);
    }
    /** Writes over the watched module in place, as cp and many build tools do: same file, new bytes. */
    void rewrite_module(const std::string& bytes) {
        std::ofstream(module_, std::ios::binary | std::ios::trunc) << bytes;
    }
    /** The files of the module's builds that process pid has mapped. */
    static std::set<std::string> mapped_builds(pid_t pid) {
        std::istringstream maps(read_text("/proc/" + std::to_string(pid) + "/maps"));
        std::set<std::string> files;
        for (std::string line; std::getline(maps, line);) {
            if (line.find("libpellam_marble_wall") != std::string::npos) files.insert(line.substr(line.find('/')));
        }
        return files;
    }
    /** Waits until the output holds text count times. */
    bool said(const std::string& text, std::size_t count = 1) {
        return eventually([&] { return occurrences(text) >= count; }, 120s);
    }
    std::size_t occurrences(const std::string& text) const {
        std::size_t found = 0;
        const std::string out = output();
        for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++found;
        return found;
    }
    /** Runs the host over 600 frames from module_ into the storage, screenshot and replay named after run. */
    std::unique_ptr<Child> run(const std::string& run, bool watch) {
        std::vector<std::string> args{"--headless", "--frames", "600", "--module", module_.string(), "--storage",
                                      (dir_ / (run + "-store")).string(), "--screenshot",
                                      (dir_ / (run + ".png")).string(), "--record-replay",
                                      (dir_ / (run + ".replay")).string()};
        if (watch) args.push_back("--watch");
        return start(args);
    }
    static bool exited_cleanly(const std::optional<int>& status) {
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    }
    /** Every frame (its render trace, in the replay), the last frame's pixels and the saved wall of run
     *  are those of the plain run. */
    void expect_same_as_plain(const std::string& run) {
        const std::string replay = read_text(dir_ / (run + ".replay"));
        ASSERT_FALSE(replay.empty());
        EXPECT_TRUE(replay == read_text(dir_ / "plain.replay")) << run << " drew other frames";
        const std::string shot = read_text(dir_ / (run + ".png"));
        ASSERT_FALSE(shot.empty());
        EXPECT_TRUE(shot == read_text(dir_ / "plain.png")) << run << " drew another last frame";
        EXPECT_EQ(read_text(dir_ / (run + "-store") / "pellam_marble_wall" / "wall.ascii"),
                  read_text(dir_ / "plain-store" / "pellam_marble_wall" / "wall.ascii"));
    }
    void run_plain() {
        fs::copy_file(TESSEL_MODULE_PATH, module_, fs::copy_options::overwrite_existing);
        ASSERT_TRUE(exited_cleanly(run("plain", false)->wait_for(120s))) << output();
    }

    fs::path module_;
};

TEST_F(HostReload, SwappedBuildsCarryOnWithTheRunningState) {
    run_plain();
    const std::string good = read_text(TESSEL_MODULE_PATH);
    auto host = run("swapped", true);
    ASSERT_TRUE(said("for new builds")) << output();
    replace_module(good);
    ASSERT_TRUE(said("is running (revision 2)")) << output();
    replace_module(good);
    ASSERT_TRUE(said("is running (revision 3)")) << output();
    ASSERT_TRUE(exited_cleanly(host->wait_for(120s))) << output();
    expect_same_as_plain("swapped");
}

// Each build is offered in turn to one run, which ends with what a run that was never offered one draws.
TEST_F(HostReload, BuildsThatCannotTakeOverLeaveTheRunningOneAsItWas) {
    run_plain();
    struct Offer {
        const char* what;
        std::string bytes;
        const char* reason;
    };
    const std::string good = read_text(TESSEL_MODULE_PATH);
    const Offer offers[] = {
        // A library that shares no code with ours, so the process keeps one copy of each of our libraries.
        {"a library that is no module", read_text("/lib/x86_64-linux-gnu/libm.so.6"),
         "it lacks the entry points it must export: tessel_aot_bind_runtime_globals, main, tick, render"},
        {"a build caught half-written", good.substr(0, good.size() / 2), "truncated"},
        {"a build without render", read_text(VARIANT_MODULE_WITHOUT_RENDER),
         "it lacks the entry points it must export: render"},
        {"a build for other headers", read_text(VARIANT_MODULE_FOREIGN_INTERFACE),
         "interface fingerprint mismatch: the host is '"},
    };
    auto host = run("refused", true);
    ASSERT_TRUE(said("for new builds")) << output();
    std::size_t refused = 0;
    for (const Offer& offer : offers) {
        replace_module(offer.bytes);
        ASSERT_TRUE(said("was not loaded", ++refused)) << offer.what << "\n" << output();
        EXPECT_EQ(occurrences(offer.reason), 1u) << offer.what << "\n" << output();
    }
    // A build that crashes takes over, and the build from before comes back with the state it had.
    replace_module(read_text(VARIANT_MODULE_CRASHES));
    ASSERT_TRUE(said("crashed in its first frames (SIGILL); the build from before runs on")) << output();
    ASSERT_TRUE(exited_cleanly(host->wait_for(120s))) << output();
    EXPECT_EQ(occurrences("is running"), 1u) << output();
    expect_same_as_plain("refused");
}

// A build written over the watched file in place (the same bytes, a build cut short, another good build)
// changes nothing that runs: every build, the first included, runs from a private copy. Each is written
// twice, the second time over the file the running build was copied from; the run then ends as on quit
// with the wall saved, and leaves no copies behind.
TEST_F(HostReload, BuildsWrittenInPlaceNeverChangeARunningOne) {
    run_plain();
    const std::string good = read_text(TESSEL_MODULE_PATH);
    struct Rewrite {
        const char* what;
        std::string bytes;
        std::string first, second;  // what the output says after each write
    };
    const std::string cut_short =
        "was not loaded: cannot load the module " + module_.string() + ": the file is truncated";
    const Rewrite rewrites[] = {
        {"the same build", good, "is running (revision 2)", "is running (revision 3)"},
        {"a build cut short", good.substr(0, 64), cut_short, cut_short},
        {"another good build", read_text(VARIANT_MODULE_STRONGER_GRAVITY), "is running (revision 2)",
         "is running (revision 3)"},
    };
    fs::create_directories(dir_ / "tmp");
    env_.push_back("TMPDIR=" + (dir_ / "tmp").string());
    for (const Rewrite& rewrite : rewrites) {
        fs::copy_file(TESSEL_MODULE_PATH, module_, fs::copy_options::overwrite_existing);
        const fs::path storage = dir_ / "in-place-store";
        fs::remove_all(storage);
        auto host = start({"--headless", "--frames", "100000", "--module", module_.string(), "--storage",
                           storage.string(), "--watch"});
        ASSERT_TRUE(said("for new builds")) << rewrite.what << "\n" << output();
        std::set<std::string> mapped = mapped_builds(host->pid());
        rewrite_module(rewrite.bytes);
        ASSERT_TRUE(said(rewrite.first)) << rewrite.what << "\n" << output();
        mapped.merge(mapped_builds(host->pid()));
        rewrite_module(rewrite.bytes);
        ASSERT_TRUE(said(rewrite.second, rewrite.second == rewrite.first ? 2 : 1)) << rewrite.what << "\n" << output();
        mapped.merge(mapped_builds(host->pid()));
        EXPECT_EQ(mapped.count(module_.string()), 0u) << rewrite.what << ": the watched file is mapped";
        host->signal(SIGTERM);
        ASSERT_TRUE(exited_cleanly(host->wait_for(120s))) << rewrite.what << "\n" << output();
        EXPECT_EQ(read_text(storage / "pellam_marble_wall" / "wall.ascii"),
                  read_text(dir_ / "plain-store" / "pellam_marble_wall" / "wall.ascii"))
            << rewrite.what;
        EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << rewrite.what << ": the private copies stayed behind";
    }
}

// A build that crashes in its first frames, on a trap or by running out of stack, gives way to the build
// from before, and the next build offered takes over as any other would.
TEST_F(HostReload, AfterACrashedBuildTheNextBuildTakesOver) {
    fs::copy_file(TESSEL_MODULE_PATH, module_);
    auto host = start({"--headless", "--frames", "100000", "--module", module_.string(), "--storage",
                       (dir_ / "store").string(), "--watch"});
    ASSERT_TRUE(said("for new builds")) << output();
    struct Crash {
        const char* module;
        const char* signal;
    };
    const Crash crashes[] = {{VARIANT_MODULE_CRASHES, "SIGILL"}, {VARIANT_MODULE_OVERFLOWS_STACK, "SIGSEGV"}};
    const std::string good = read_text(TESSEL_MODULE_PATH);
    int revision = 1;
    for (const Crash& crash : crashes) {
        replace_module(read_text(crash.module));
        ASSERT_TRUE(said("is running (revision " + std::to_string(++revision) + ")")) << output();
        ASSERT_TRUE(
            said(std::string("crashed in its first frames (") + crash.signal + "); the build from before runs on"))
            << output();
        ++revision;  // the build from before, published again
        replace_module(good);
        ASSERT_TRUE(said("is running (revision " + std::to_string(++revision) + ")")) << crash.signal << "\n"
                                                                                      << output();
    }
    EXPECT_EQ(occurrences("was not loaded"), 0u) << output();
    host->signal(SIGTERM);
    ASSERT_TRUE(exited_cleanly(host->wait_for(120s))) << output();
    EXPECT_TRUE(fs::exists(dir_ / "store" / "pellam_marble_wall" / "wall.ascii"));
}

TEST_F(HostReload, ARunningBuildThatRefusesToGoKeepsRunning) {
    fs::copy_file(VARIANT_MODULE_REJECTS_SWAP, module_);
    auto host = run("rejecting", true);
    ASSERT_TRUE(said("for new builds")) << output();
    replace_module(read_text(TESSEL_MODULE_PATH));
    ASSERT_TRUE(said("was not loaded: the running module refused the swap: hook requested rejection")) << output();
    ASSERT_TRUE(exited_cleanly(host->wait_for(120s))) << output();
    EXPECT_FALSE(read_text(dir_ / "rejecting.png").empty());
}

// A hundred swaps keep at most the running build and the one before it mapped, and leave nothing for
// the leak checker of a sanitised build to report at exit.
TEST_F(HostReload, AHundredSwapsLeaveNothingBehind) {
    fs::copy_file(TESSEL_MODULE_PATH, module_);
    auto host = start({"--headless", "--frames", "100000", "--module", module_.string(), "--storage",
                       (dir_ / "store").string(), "--watch"});
    ASSERT_TRUE(said("for new builds")) << output();
    const std::string good = read_text(TESSEL_MODULE_PATH);
    std::size_t most_mapped = 0;
    for (int swap = 1; swap <= 100; ++swap) {
        replace_module(good);
        ASSERT_TRUE(said("is running (revision " + std::to_string(swap + 1) + ")")) << output();
        most_mapped = std::max(most_mapped, mapped_builds(host->pid()).size());
    }
    EXPECT_LE(most_mapped, 2u);
    host->signal(SIGTERM);
    ASSERT_TRUE(exited_cleanly(host->wait_for(120s))) << output();
    EXPECT_EQ(output().find("LeakSanitizer"), std::string::npos) << output();
}

}  // namespace
