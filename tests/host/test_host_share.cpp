// Walls shared beyond the clipboard: a capture taken with F12 carries its wall's code and rebuilds
// that wall with --wall; --check-wall reports on codes; damaged codes and pictures are refused with a
// reason and exit status 2, never a crash.
#include <algorithm>
#include <array>
#include <cstring>

#include "app/entry/entry.hpp"
#include "app/persist/persist.hpp"
#include "app/world/world.hpp"
#include "host/png_text.hpp"
#include "host_process.hpp"
#include "padded_wall_codes.hpp"
#include "wall_code/wall_code.hpp"

namespace {

using namespace host_testing;
using namespace std::chrono_literals;

std::string module_code() {
    return std::string(reinterpret_cast<const char*>(app_persist_code),
                       static_cast<std::size_t>(std::clamp(app_persist_code_length, 0, kCodeCapacity)));
}

/** The code of starter wall index, encoded by the module itself. */
std::string starter_code(int32_t index) {
    app_init();
    starter_wall_load(index);
    wall_code_encode();
    return module_code();
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string u32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string chunk(std::string_view type, std::string_view data) {
    const std::string body = std::string(type) + std::string(data);
    return u32(static_cast<uint32_t>(data.size())) + body + u32(host::png_crc(body));
}

/** A PNG of one chunk layout (not a decodable picture: the text chunks are what is read). */
std::string png(std::string_view middle = {}) {
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", std::string(13, '\1')) + std::string(middle) +
           chunk("IDAT", "pixels") + chunk("IEND", "");
}

TEST(PngText, ChecksumsMatchTheFormat) {
    EXPECT_EQ(host::png_crc("IEND"), 0xAE426082u);
    EXPECT_EQ(host::png_crc(""), 0u);
}

TEST(PngText, TextPlacedAfterTheHeaderReadsBack) {
    const std::string plain = png();
    auto tagged = host::png_with_text(plain, "Wall-Code", "MW2AACWBGB");
    ASSERT_TRUE(tagged.ok()) << tagged.error();
    EXPECT_EQ(tagged.value(), png(chunk("tEXt", std::string("Wall-Code\0MW2AACWBGB", 20))));
    auto text = host::png_text(tagged.value(), "Wall-Code");
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(text.value(), "MW2AACWBGB");
    // Another keyword is passed over.
    EXPECT_EQ(host::png_text(host::png_with_text(plain, "Comment", "x").value(), "Wall-Code").error(),
              "the picture holds no Wall-Code chunk");
}

TEST(PngText, DamagedPicturesSayWhatIsWrong) {
    const std::string tagged = host::png_with_text(png(), "Wall-Code", "MW2AACWBGB").value();
    std::string bad_crc = tagged;
    bad_crc[33 + 8 + 12] ^= 1;  // a byte of the code, inside the text chunk
    const struct {
        std::string bytes;
        std::string error;
    } cases[] = {
        {"MW2AACWBGB", "it is not a PNG picture"},
        {"", "it is not a PNG picture"},
        {png(), "the picture holds no Wall-Code chunk"},
        {tagged.substr(0, tagged.size() - 5), "the picture is cut short"},
        {tagged.substr(0, 40), "the picture is cut short"},
        {bad_crc, "the picture's Wall-Code chunk is damaged"},
    };
    for (const auto& c : cases) EXPECT_EQ(host::png_text(c.bytes, "Wall-Code").error(), c.error) << c.error;
    EXPECT_FALSE(host::png_with_text("not a png", "Wall-Code", "x").ok());
    EXPECT_FALSE(host::png_with_text(png(), "", "x").ok());
    EXPECT_FALSE(host::png_with_text(png(), "Wall-Code", std::string("a\0b", 3)).ok());
}

class HostShare : public HostTest {
protected:
    struct Run {
        int status = -1;  // exit status; -1 when the program did not end normally
        std::string output;
    };
    Run run(const std::vector<std::string>& args) {
        auto host = start(args);
        const std::optional<int> status = host->wait_for(60s);
        Run r;
        if (status && WIFEXITED(*status)) r.status = WEXITSTATUS(*status);
        r.output = output();
        return r;
    }
    fs::path saved_wall(const std::string& store) const { return dir_ / store / "pellam_marble_wall" / "wall.ascii"; }
};

TEST_F(HostShare, CheckWallReportsTheStarterWalls) {
    static constexpr std::array<const char*, wall_code::kKindCount> kinds = {
        "maple ramp", "long ramp", "steel rail", "clear chute", "turnaround",
        "funnel",     "chime",     "wood block", "pin cluster"};
    for (int32_t index = 0; index < kStarterWallCount; ++index) {
        const std::string code = starter_code(index);
        std::array<int32_t, wall_code::kKindCount> by_kind{};
        int32_t parts = 0;
        for (int32_t i = 0; i < kPieceCapacity; ++i) {
            if (app_wall_pieces_active[i] == 0) continue;
            by_kind[static_cast<std::size_t>(app_wall_pieces_kind[i])] += 1;
            parts += 1;
        }
        const Run r = run({"--check-wall", code});
        EXPECT_EQ(r.status, 0) << r.output;
        std::string expected = "code: " + code.substr(0, 80) +
                               (code.size() > 80 ? "... (" + std::to_string(code.size()) + " characters)" : "") +
                               "\nvalid wall code, format version 2\nwall size: 16 by 8\nhopper: " +
                               std::to_string(static_cast<int32_t>(app_wall_hopper_x)) + ", " +
                               std::to_string(static_cast<int32_t>(app_wall_hopper_y)) +
                               (app_wall_hopper_dripping != 0 ? ", dripping" : ", not dripping") +
                               "\nparts: " + std::to_string(parts) + "\n";
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            if (by_kind[k] > 0) expected += std::string("  ") + kinds[k] + ": " + std::to_string(by_kind[k]) + "\n";
        }
        EXPECT_EQ(r.output, expected) << "starter wall " << index;
    }
}

// Damaged codes: the verdict is the module's own, the host says why and ends with 2 before storing
// anything.
TEST_F(HostShare, DamagedCodesAreRefusedWithAReason) {
    const std::string good = starter_code(1);
    std::string bad_kind = good;
    bad_kind[10] = 'S';  // first record's kind 9
    const struct {
        std::string code;
        std::string reason;
    } cases[] = {
        {good + "\n", "its length is not 10 characters plus 7 for each part"},
        {good.substr(0, good.size() - 7) + "GAt*QEs", "part " + std::to_string((good.size() - 10) / 7) + " is damaged"},
        {bad_kind, "part 1 is damaged"},
        {"MW3" + good.substr(3), "it does not begin with MW1 or MW2"},
        {"MW2HACWBGB", "its wall size, hopper or dripping flag is damaged"},
        {"MW1|150,70,1|3,400,300,45,0,0", "part 1 is damaged"},
        {"MW2AACWBGB" + std::string(7 * 101, 'A'), "it holds more than 100 parts"},
        {padded_codes::padded_code(kCodeCapacity + 1).code, "it is longer than 1800 characters"},
    };
    for (const auto& c : cases) {
        const Run check = run({"--check-wall", c.code});
        EXPECT_EQ(check.status, 2) << c.code;
        EXPECT_NE(check.output.find("not a valid wall code: " + c.reason), std::string::npos) << check.output;
        const Run play = run({"--wall", c.code, "--headless", "--frames", "2", "--storage", (dir_ / "s").string()});
        EXPECT_EQ(play.status, 2) << c.code;
        EXPECT_NE(play.output.find("not a valid wall code: " + c.reason), std::string::npos) << play.output;
        EXPECT_FALSE(fs::exists(saved_wall("s"))) << "stored before the code was checked";
    }
}

// Inputs the wall code fuzzer kept (its seeds where it is not built, as in sanitizer builds): the host's
// verdict on each file is the library's, and it never crashes.
TEST_F(HostShare, FuzzCorpusCodesGetTheLibrarysVerdict) {
    fs::path corpus = fs::path(TESSEL_BINARY_DIR) / "tests" / "persist_fuzz" / "corpus";
    std::error_code ec;
    if (!fs::is_directory(corpus, ec)) {
        corpus = dir_ / "seeds";
        fs::create_directories(corpus);
        const char* seeds[] = {"MW2AACWBGB",
                               "MW2AACWBGBGAtGQEs",
                               "MW2GG____AQD_Aw_AGAtGQEs",
                               "MW1|150,70,1|",
                               "MW1|150,70,1|3,400,300,45,0,0;8,-20,99999,-5,1,9;",
                               "MW2AACWBG",
                               "MW3AACWBGB"};
        int n = 0;
        for (const char* seed : seeds) std::ofstream(corpus / ("seed" + std::to_string(n++))) << seed;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(corpus, ec)) files.push_back(entry.path());
    ASSERT_FALSE(files.empty());
    std::sort(files.begin(), files.end());
    // An even spread of at most 40 of them: each is a run of the program.
    const std::size_t step = std::max<std::size_t>(1, files.size() / 40);
    static wall_code::Wall wall;
    for (std::size_t i = 0; i < files.size(); i += step) {
        std::string text = read_text(files[i]);
        if (text.starts_with("\x89PNG")) continue;
        const std::size_t first = text.find_first_not_of(" \t\r\n\v\f");
        text = first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1);
        const bool valid = wall_code::decode(text, wall) == wall_code::Verdict::valid;
        const Run r = run({"--check-wall", files[i].string()});
        EXPECT_EQ(r.status, valid ? 0 : 2) << files[i] << "\n" << r.output;
        EXPECT_NE(r.output.find(valid ? "valid wall code, format version" : "not a valid wall code: "),
                  std::string::npos)
            << r.output;
    }
}

TEST_F(HostShare, DamagedPicturesAreRefusedWithAReason) {
    const std::string tagged = host::png_with_text(png(), "Wall-Code", starter_code(2)).value();
    const struct {
        const char* name;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"no-chunk.png", png(), "the picture holds no Wall-Code chunk"},
        {"truncated.png", tagged.substr(0, tagged.size() / 2), "the picture is cut short"},
        {"bad-code.png", host::png_with_text(png(), "Wall-Code", "MW2nonsense").value(),
         "not a valid wall code: its length is not 10 characters plus 7 for each part"},
        {"not-a-picture.png", "GIF89a", "not a valid wall code: it does not begin with MW1 or MW2"},
        {"empty.png", "", "not a valid wall code: it does not begin with MW1 or MW2"},
    };
    for (const auto& c : cases) {
        write_file(dir_ / c.name, c.bytes);
        for (const char* option : {"--wall", "--check-wall"}) {
            const Run r = run(
                {option, (dir_ / c.name).string(), "--headless", "--frames", "2", "--storage", (dir_ / "s").string()});
            EXPECT_EQ(r.status, 2) << option << " " << c.name << "\n" << r.output;
            EXPECT_NE(r.output.find(c.reason), std::string::npos) << option << " " << c.name << "\n" << r.output;
        }
        EXPECT_FALSE(fs::exists(saved_wall("s")));
    }
}

// The longest code the toy can keep, 1800 characters, is taken whole, given as an argument or in a file:
// the toy starts on its wall and saves it in version 2.
TEST_F(HostShare, ACodeOfTheLongestLengthIsTaken) {
    const padded_codes::PaddedCode longest = padded_codes::padded_code(kCodeCapacity);
    ASSERT_EQ(longest.code.size(), 1800u);
    write_file(dir_ / "longest.txt", longest.code);
    for (const std::string& argument : {longest.code, (dir_ / "longest.txt").string()}) {
        const Run check = run({"--check-wall", argument});
        EXPECT_EQ(check.status, 0) << check.output;
        EXPECT_NE(check.output.find("valid wall code, format version 1\nwall size: 16 by 8\nhopper: 150, 70, "
                                    "dripping\nparts: 100\n"),
                  std::string::npos)
            << check.output;
        fs::remove_all(dir_ / "s");
        const Run play = run({"--wall", argument, "--headless", "--frames", "2", "--storage", (dir_ / "s").string()});
        EXPECT_EQ(play.status, 0) << play.output;
        EXPECT_EQ(read_text(saved_wall("s")), longest.version2());
    }
}

// A text file holding a code (with the newline an editor leaves) starts the toy on that wall, and a
// headless run renders its thumbnail.
TEST_F(HostShare, ACodeInATextFileBecomesTheSavedWall) {
    const std::string code = starter_code(2);
    write_file(dir_ / "wall.txt", code + "\n");
    const Run r = run({"--wall", (dir_ / "wall.txt").string(), "--headless", "--frames", "3", "--screenshot",
                       (dir_ / "thumb.png").string(), "--storage", (dir_ / "s").string()});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(read_text(saved_wall("s")), code);
    std::error_code ec;
    EXPECT_GT(fs::file_size(dir_ / "thumb.png", ec), 0u) << ec.message();
}

// A storage folder that cannot take a shared wall (a file where the folder should be, a full disk) costs
// the saves, not the wall: the run starts in the state (its replay) and draws the picture of a run with
// a good storage that holds the same values, says once that nothing will be saved, and leaves the stored
// values as they were and no private folder behind.
TEST_F(HostShare, AWallIsPlayedWhereTheStorageCannotTakeIt) {
    const std::string code = starter_code(2);
    // Values stored before the disk filled up: a wall, a slot and a setting.
    const std::pair<const char*, std::string> values[] = {
        {"wall.ascii", starter_code(1)}, {"slot2.ascii", starter_code(3)}, {"marbles.i32", "2\n"}};
    const auto store_values = [&](const fs::path& storage) {
        fs::create_directories(storage / "pellam_marble_wall");
        for (const auto& [name, value] : values) write_file(storage / "pellam_marble_wall" / name, value);
    };
    write_file(dir_ / "a-file", "where a folder should be");
    const FullDisk full(dir_ / "full");
    if (full.ok()) {
        store_values(dir_ / "full");
        full.fill();
    } else {
        std::printf("not tried on a full disk: mounting a small file system needs the right to mount\n");
    }
    const struct {
        const char* what;
        fs::path storage;
        bool stored_values;
        std::string reason;
        bool tried;
    } cases[] = {
        {"a file where the folder should be", dir_ / "a-file" / "store", false, ": Not a directory", true},
        {"a full disk", dir_ / "full", true,
         "cannot write in " + (dir_ / "full" / "pellam_marble_wall").string() + ": No space left on device", full.ok()},
    };
    fs::create_directories(dir_ / "tmp");
    for (const auto& c : cases) {
        if (!c.tried) continue;
        const auto play = [&](const std::string& name, const fs::path& storage) {
            return run({"--wall", code, "--headless", "--frames", "3", "--screenshot",
                        (dir_ / (name + ".png")).string(), "--record-replay", (dir_ / (name + ".replay")).string(),
                        "--storage", storage.string()});
        };
        const fs::path good = dir_ / (std::string("good-") + (c.stored_values ? "values" : "empty"));
        if (c.stored_values) store_values(good);
        const Run reference = play("reference", good);
        ASSERT_EQ(reference.status, 0) << reference.output;

        env_ = {"TMPDIR=" + (dir_ / "tmp").string()};
        const Run r = play("shot", c.storage);
        env_.clear();
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.output;
        const std::string says = "pellam-marble-wall: nothing will be saved: ";
        const std::size_t first = r.output.find(says);
        EXPECT_NE(first, std::string::npos) << c.what << "\n" << r.output;
        EXPECT_EQ(r.output.find(says, first + 1), std::string::npos) << c.what << ": said twice\n" << r.output;
        EXPECT_NE(r.output.find(c.reason), std::string::npos) << c.what << "\n" << r.output;
        EXPECT_TRUE(read_text(dir_ / "shot.replay") == read_text(dir_ / "reference.replay"))
            << c.what << ": another state";
        EXPECT_TRUE(read_text(dir_ / "shot.png") == read_text(dir_ / "reference.png")) << c.what << ": another picture";
        EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << c.what << ": the private storage stayed behind";
    }
    if (full.ok()) {
        for (const auto& [name, value] : values)
            EXPECT_EQ(read_text(dir_ / "full" / "pellam_marble_wall" / name), value);
    }
}

// F12 in a real window under a virtual display: the capture carries the code of the wall on screen,
// the title says where it went, and --wall with the capture rebuilds the same wall.
TEST_F(HostShare, AnF12CaptureRebuildsTheWallItShows) {
    ASSERT_TRUE(have("Xvfb") && have("xdotool")) << "Xvfb and xdotool are needed (scripts/setup.sh installs them)";
    VirtualDisplay display(2000, 900, dir_);
    ASSERT_TRUE(display.ok());
    const fs::path captures = dir_ / "captures";
    auto host = start({"--storage", (dir_ / "s1").string(), "--captures", captures.string()}, display.name());
    const std::string window = display.host_window();
    ASSERT_FALSE(window.empty()) << output();

    auto capture = [&]() -> fs::path {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(captures, ec)) {
            if (entry.path().extension() == ".png" && !entry.path().filename().string().starts_with(".")) {
                return entry.path();
            }
        }
        return {};
    };
    display.xdotool("mousemove 700 400 sleep 0.2 key F12");
    ASSERT_TRUE(eventually([&] { return !capture().empty(); })) << output();
    const fs::path shot = capture();
    EXPECT_TRUE(eventually([&] {
        return display.xdotool("getwindowname " + window).find("captured to " + shot.string()) != std::string::npos;
    })) << display.xdotool("getwindowname " + window);

    // The note goes again after a few seconds.
    EXPECT_TRUE(eventually([&] { return display.xdotool("getwindowname " + window) == "Pellam Marble Wall\n"; }));

    auto code = host::png_text(read_text(shot), "Wall-Code");
    ASSERT_TRUE(code.ok()) << code.error();
    // Nothing was touched: the wall on screen is starter wall 0, the first run's wall.
    EXPECT_EQ(code.value(), starter_code(0));
    host->signal(SIGTERM);
    const std::optional<int> status = host->wait_for(30s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(read_text(saved_wall("s1")), code.value());

    const Run again =
        run({"--wall", shot.string(), "--headless", "--frames", "3", "--storage", (dir_ / "s2").string()});
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(read_text(saved_wall("s2")), code.value());
    const Run check = run({"--check-wall", shot.string()});
    EXPECT_EQ(check.status, 0) << check.output;
}

// F12 with the captures folder on a full disk: the program names the system's reason and the path, on
// standard error and in the window title, prints nothing of the picture writer's own, and leaves no
// file behind.
TEST_F(HostShare, ACaptureOnAFullDiskSaysWhy) {
    ASSERT_TRUE(have("Xvfb") && have("xdotool")) << "Xvfb and xdotool are needed (scripts/setup.sh installs them)";
    const fs::path captures = dir_ / "captures";
    const FullDisk full(captures);
    if (!full.ok()) GTEST_SKIP() << "mounting a small file system needs the right to mount";
    full.fill();
    VirtualDisplay display(2000, 900, dir_);
    ASSERT_TRUE(display.ok());
    auto host = start({"--storage", (dir_ / "s").string(), "--captures", captures.string()}, display.name());
    const std::string window = display.host_window();
    ASSERT_FALSE(window.empty()) << output();
    display.xdotool("mousemove 700 400 sleep 0.2 key F12");
    const std::string cannot = "cannot write " + (captures / "pellam-wall-").string();
    ASSERT_TRUE(eventually([&] { return output().find("no capture: " + cannot) != std::string::npos; })) << output();
    EXPECT_NE(output().find(".png: No space left on device\n"), std::string::npos) << output();
    EXPECT_EQ(output().find("libpng"), std::string::npos) << output();
    std::string title;
    EXPECT_TRUE(eventually([&] {
        title = display.xdotool("getwindowname " + window);
        return title.find("capture failed: " + cannot) != std::string::npos &&
               title.find(".png: No space left on device") != std::string::npos;
    })) << title;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(captures)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{".filler"});
    host->signal(SIGTERM);
    EXPECT_TRUE(host->wait_for(30s).has_value());
}

}  // namespace
