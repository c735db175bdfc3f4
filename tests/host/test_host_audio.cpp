// The host's offline sound recording: starter wall 0 heard for five seconds, byte for byte the same on
// every run, never clipping; muted, the same length of silence.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 300;           // 5 seconds
constexpr int kSamplesPerFrame = 800;  // 48000 / 60
constexpr size_t kHeaderBytes = 44;

/** Runs the host with arguments; its exit status, and what it printed in output. */
int run_host(const std::string& args, std::string& output) {
    const std::string command = std::string("SDL_AUDIODRIVER=dummy ") + TESSEL_HOST_PROGRAM + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) output.append(buf.data(), n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}

/** The 16-bit samples of a stereo 48 kHz PCM WAV file as the host writes it; empty when it is not one. */
std::vector<int16_t> pcm_samples(const std::vector<uint8_t>& b) {
    if (b.size() < kHeaderBytes || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 8, b.begin() + 16) != "WAVEfmt " || le(b, 20, 2) != 1 || le(b, 22, 2) != 2 ||
        le(b, 24, 4) != 48000 || le(b, 34, 2) != 16 || std::string(b.begin() + 36, b.begin() + 40) != "data" ||
        le(b, 40, 4) != b.size() - kHeaderBytes || le(b, 4, 4) != b.size() - 8) {
        return {};
    }
    std::vector<int16_t> s((b.size() - kHeaderBytes) / 2);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(le(b, kHeaderBytes + 2 * i, 2));
    return s;
}

class HostAudio : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("pellam-host-audio-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    /** Records starter wall 0 (a fresh storage folder) into name; the file's bytes. */
    std::vector<uint8_t> record(const std::string& name, const std::string& extra = "") {
        std::string output;
        const fs::path file = dir_ / name;
        const int status =
            run_host("--headless --frames " + std::to_string(kFrames) + " --storage " +
                         (dir_ / (name + ".storage")).string() + " --record-audio " + file.string() + extra,
                     output);
        EXPECT_EQ(status, 0) << output;
        EXPECT_EQ(output.find("did not load"), std::string::npos) << output;
        return read_bytes(file);
    }

    fs::path dir_;
};

TEST_F(HostAudio, StarterWallIsHeardTheSameOnEveryRunWithoutClipping) {
    const std::vector<uint8_t> first = record("first.wav");
    const std::vector<int16_t> samples = pcm_samples(first);
    ASSERT_EQ(samples.size(), static_cast<size_t>(kFrames) * kSamplesPerFrame * 2);

    int peak = 0;
    int loud_frames = 0;  // 1/60 s stretches with something clearly audible
    for (size_t f = 0; f < kFrames; ++f) {
        int frame_peak = 0;
        for (size_t i = f * kSamplesPerFrame * 2; i < (f + 1) * kSamplesPerFrame * 2; ++i) {
            frame_peak = std::max(frame_peak, std::abs(static_cast<int>(samples[i])));
        }
        peak = std::max(peak, frame_peak);
        loud_frames += frame_peak > 1000 ? 1 : 0;
    }
    EXPECT_GT(loud_frames, 30);
    EXPECT_LT(peak, 32000);  // the limiter keeps the sum below full scale

    EXPECT_TRUE(record("second.wav") == first) << "two runs of the same wall differ";
}

TEST_F(HostAudio, MutedRecordingIsSilenceOfTheSameLength) {
    const std::vector<int16_t> samples = pcm_samples(record("muted.wav", " --mute"));
    ASSERT_EQ(samples.size(), static_cast<size_t>(kFrames) * kSamplesPerFrame * 2);
    for (int16_t s : samples) ASSERT_EQ(s, 0);
}

TEST_F(HostAudio, RecordingNeedsAHeadlessRunOfKnownLength) {
    for (const char* args : {"--record-audio x.wav --frames 10", "--headless --record-audio x.wav",
                             "--headless --frames 10 --record-audio"}) {
        SCOPED_TRACE(args);
        std::string output;
        EXPECT_EQ(run_host(args, output), 2);
        EXPECT_NE(output.find("--record-audio needs"), std::string::npos) << output;
    }
}

}  // namespace
