// --profile: a headless run of starter wall 0 prints one row per site, with the calls the frame cycle
// makes and figures that agree with each other; without the option nothing is printed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 30;

struct Row {
    unsigned long long calls = 0;
    double total = 0, mean = 0, p50 = 0, p99 = 0, max = 0;
};

/** Runs the host headless for frames frames on a fresh storage folder; what it printed. */
std::string run_host(const std::string& extra, int frames = kFrames) {
    const fs::path storage = fs::temp_directory_path() / ("pellam-profile-" + std::to_string(::getpid()));
    fs::remove_all(storage);
    const std::string command = std::string("SDL_AUDIODRIVER=dummy ") + TESSEL_HOST_PROGRAM + " --headless --frames " +
                                std::to_string(frames) + " --storage " + storage.string() + " " + extra +
                                " 2>/dev/null";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> buf;
        size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) output.append(buf.data(), n);
        EXPECT_EQ(pclose(pipe), 0);
    }
    fs::remove_all(storage);
    return output;
}

/** The rows of the table under its header line, by site. */
std::map<std::string, Row> table_of(const std::string& output) {
    std::map<std::string, Row> rows;
    std::istringstream in(output);
    std::string line;
    bool header = false;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string site;
        fields >> site;
        if (site == "site") {
            header = true;
            continue;
        }
        Row r;
        if (header && fields >> r.calls >> r.total >> r.mean >> r.p50 >> r.p99 >> r.max) rows[site] = r;
    }
    return rows;
}

TEST(HostProfile, ReportsEverySiteOfTheFrameCycle) {
    const auto rows = table_of(run_host("--profile"));
    // The tick after the last frame is the quit request, which saves and returns before the steps.
    const std::map<std::string, unsigned long long> calls{{"main", 1},
                                                          {"tick", kFrames + 1},
                                                          {"render", kFrames},
                                                          {"tick/layout", kFrames},
                                                          {"tick/events", kFrames},
                                                          {"tick/ui", kFrames},
                                                          {"tick/editor", kFrames},
                                                          {"tick/simulation", kFrames},
                                                          {"tick/effects", kFrames},
                                                          {"tick/sound", kFrames}};
    ASSERT_EQ(rows.size(), calls.size());
    double steps = 0;
    for (const auto& [site, expected] : calls) {
        ASSERT_TRUE(rows.contains(site)) << site;
        const Row& r = rows.at(site);
        EXPECT_EQ(r.calls, expected) << site;
        EXPECT_NEAR(r.mean, r.total / static_cast<double>(r.calls), 0.1) << site;
        EXPECT_LE(r.p50, r.p99) << site;
        EXPECT_LE(r.p99, r.max) << site;
        EXPECT_LE(r.max, r.total + 0.1) << site;
        if (site.starts_with("tick/")) steps += r.total;
    }
    EXPECT_LE(steps, rows.at("tick").total + 0.1);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// With pages of 512 the toy's sprites spread over several; within the run the atlas bridge learns which
// follow each other and moves them so that a frame switches pages less, and draws the same pixels.
TEST(HostProfile, SmallAtlasPagesAreRearrangedToSwitchPagesLessDrawingTheSame) {
    const fs::path dir = fs::temp_directory_path() / ("pellam-atlas-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string out =
        run_host("--profile --atlas-page-size 512 --screenshot " + (dir / "small.png").string(), 120);
    const std::size_t at = out.find("sprite atlas pages: ");
    ASSERT_NE(at, std::string::npos) << out;
    unsigned pages = 0, most = 0, last = 0;
    int most_frame = 0, last_frame = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + at,
                          "sprite atlas pages: %u; page switches per frame: most %u (frame %d), last %u (frame %d)",
                          &pages, &most, &most_frame, &last, &last_frame),
              5)
        << out;
    EXPECT_GT(pages, 1u);
    EXPECT_EQ(last_frame, 120);
    EXPECT_LT(last, most) << out;

    run_host("--screenshot " + (dir / "default.png").string(), 120);
    const std::string small = read_file(dir / "small.png");
    EXPECT_FALSE(small.empty());
    EXPECT_TRUE(small == read_file(dir / "default.png")) << "pages of 512 drew another picture";
    fs::remove_all(dir);
}

TEST(HostProfile, PrintsNothingWithoutTheOption) { EXPECT_EQ(run_host("").find("p99"), std::string::npos); }

}  // namespace
