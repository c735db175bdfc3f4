// Hot reload: a run that swaps in new builds of its module mid-run, after refusing two broken ones,
// draws the same last frame as a run that never swapped.
#include "host_process.hpp"

namespace {

using namespace host_testing;
using namespace std::chrono_literals;

class HostReload : public HostTest {
protected:
    /** Puts a file in place of the watched module the way a build does: written beside it, then renamed. */
    void replace_module(const std::string& bytes) {
        std::ofstream(dir_ / "mod" / "next.so", std::ios::binary | std::ios::trunc) << bytes;
        fs::rename(dir_ / "mod" / "next.so", module_);
    }
    /** Waits until the output holds text count times. */
    bool said(const std::string& text, std::size_t count = 1) {
        return eventually([&] {
            std::size_t found = 0;
            const std::string out = output();
            for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++found;
            return found >= count;
        });
    }
    fs::path module_;
};

TEST_F(HostReload, SwappedBuildsCarryOnWithTheRunningState) {
    fs::create_directories(dir_ / "mod");
    module_ = dir_ / "mod" / "libpellam_marble_wall.so";
    fs::copy_file(TESSEL_MODULE_PATH, module_);
    const std::string good = read_text(TESSEL_MODULE_PATH);

    auto plain = start({"--headless", "--frames", "600", "--module", module_.string(), "--storage",
                        (dir_ / "plain-store").string(), "--screenshot", (dir_ / "plain.png").string()});
    const std::optional<int> plain_status = plain->wait_for(120s);
    ASSERT_TRUE(plain_status && WIFEXITED(*plain_status) && WEXITSTATUS(*plain_status) == 0) << output();

    auto host = start({"--headless", "--frames", "600", "--module", module_.string(), "--storage",
                       (dir_ / "store").string(), "--screenshot", (dir_ / "swapped.png").string(), "--watch"});
    ASSERT_TRUE(said("for new builds")) << output();
    // A shared library that is no module (one that shares no code with ours, so the process keeps one
    // copy of each of our libraries): it is opened before it is found wanting, so the running module
    // has to be bound again.
    replace_module(read_text("/lib/x86_64-linux-gnu/libm.so.6"));
    ASSERT_TRUE(said("was not loaded")) << output();
    replace_module(good.substr(0, good.size() / 2));  // a build caught half-written
    ASSERT_TRUE(said("was not loaded", 2)) << output();
    replace_module(good);
    ASSERT_TRUE(said("is running (revision 2)")) << output();
    replace_module(good);
    ASSERT_TRUE(said("is running (revision 3)")) << output();

    const std::optional<int> status = host->wait_for(120s);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << output();
    EXPECT_NE(output().find("lacks the entry points"), std::string::npos) << output();
    EXPECT_NE(output().find("truncated"), std::string::npos) << output();
    const std::string swapped = read_text(dir_ / "swapped.png");
    ASSERT_FALSE(swapped.empty());
    EXPECT_TRUE(swapped == read_text(dir_ / "plain.png")) << "the swapped run drew another last frame";
    // Both runs saved the same wall.
    EXPECT_EQ(read_text(dir_ / "store" / "pellam_marble_wall" / "wall.ascii"),
              read_text(dir_ / "plain-store" / "pellam_marble_wall" / "wall.ascii"));
}

}  // namespace
