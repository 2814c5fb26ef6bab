// End to end through kesmor-render: WAV files are written here, rendered by the tool as a
// separate process, and read back.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "render.hpp"

// Drives the renderer as a child process on WAV files made here, then checks its exit status, its
// printed text and the samples it wrote; the on/off test instead calls parse_setting directly. All
// tests share one directory per test process, and run_render reuses the same two capture files, so
// runs within a process must follow one another. Sample data is interleaved throughout, which is
// why frame positions are doubled wherever a stereo vector is indexed. The child gets this
// process's environment through environ, which POSIX leaves to the program to declare.
extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr int kRate = 48000;
// Counted in frames, so it covers twice as many values in an interleaved stereo vector.
constexpr std::size_t kLatency48k = 50;  // 45 (class) + 48000/9600

// The directory is made on the first call and reused afterwards. The process id in its name keeps
// test processes that run at the same time apart.
fs::path work_dir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("kesmor-render-test-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// ASSERT_NE needs a function returning void and leaves only this helper; the calling test carries
// on with the failure recorded.
void write_wav(const fs::path& path, const std::vector<float>& interleaved, int channels, int rate = kRate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    // libsndfile counts frames here: 1440 values in 3 channels are 480 frames.
    sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
    sf_close(f);
}

std::vector<float> read_wav(const fs::path& path, int& channels, int& rate, int& format) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    // On failure the out parameters keep the caller's values and the result is empty, so a size
    // check catches an output that is missing.
    if (f == nullptr) return {};
    std::vector<float> x(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(f, x.data(), info.frames);
    sf_close(f);
    channels = info.channels;
    rate = info.samplerate;
    format = info.format;
    return x;
}

// The status stays -1 when the tool could not be started, was ended by a signal or ran out of
// time, so it never matches an expected exit status.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the tool without a shell; stdout and stderr go to files.
ToolRun run_render(const std::vector<std::string>& args) {
    const fs::path out_file = work_dir() / "stdout.txt", err_file = work_dir() / "stderr.txt";
    std::vector<std::string> all = {KESMOR_RENDER_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of all, so they are taken only after its last
    // insertion; growing it later could leave them dangling.
    for (auto& a : all) argv.push_back(a.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The redirections take effect in the child only. O_TRUNC drops the text of the previous run,
    // which would otherwise show through behind a shorter one.
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ToolRun r;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        // A tool that spins is stopped and reported as status -1 instead of holding up the run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        int status = 0;
        // WNOHANG returns 0 while the child still runs, which leaves room to check the deadline
        // between polls.
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                // The killed child must still be waited for, or it stays a zombie; its status then
                // shows a signal, which becomes -1 below.
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // Called only after the child has ended, so the text is complete.
    auto slurp = [](const fs::path& p) {
        std::ifstream f(p);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    };
    r.out = slurp(out_file);
    r.err = slurp(err_file);
    return r;
}

// The right channel has 1.5 times the left one's frequency, 450 Hz against 300 Hz, so swapped or
// merged channels do not go unnoticed in a sample comparison.
std::vector<float> stereo_tone(std::size_t frames, float amplitude, float hz) {
    std::vector<float> x(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        x[2 * i] = amplitude * std::sin(2.0 * M_PI * hz * i / kRate);
        x[2 * i + 1] = amplitude * std::sin(2.0 * M_PI * hz * 1.5 * i / kRate);
    }
    return x;
}

// The bounds index interleaved values, not frames, so both channels count. The range must not be
// empty, since its length is the divisor.
double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double s = 0;
    for (std::size_t i = from; i < to; ++i) s += double(x[i]) * x[i];
    return std::sqrt(s / double(to - from));
}

TEST(Render, PowerOffAndMixZeroDelayTheInputByTheLatency) {
    const fs::path in = work_dir() / "tone.wav";
    const std::vector<float> x = stereo_tone(9000, 0.4f, 300.0f);
    write_wav(in, x, 2);
    for (const char* setting : {"power=off", "mix=0%"}) {
        const fs::path out = work_dir() / "out.wav";
        // 333 does not divide 9000, so the run also covers a short last block and block edges at
        // odd positions.
        const ToolRun r = run_render({in, out, setting, "--block", "333"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "latency: 50 samples\n");
        int channels = 0, rate = 0, format = 0;
        const std::vector<float> y = read_wav(out, channels, rate, format);
        ASSERT_EQ(y.size(), x.size());
        EXPECT_EQ(channels, 2);
        EXPECT_EQ(rate, kRate);
        EXPECT_EQ(format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        for (std::size_t i = 0; i < y.size(); ++i) {
            // The first 100 values, 50 frames of two channels, are zero, and value 100 must be
            // x[0]. The comparison is exact: with either setting the signal may be delayed but not
            // altered in a single bit.
            const float expected = i < 2 * kLatency48k ? 0.0f : x[i - 2 * kLatency48k];
            ASSERT_EQ(y[i], expected) << setting << " at " << i;
        }
    }
}

TEST(Render, LoudToneIsCompressed) {
    // The same tone 30 dB apart: with the compressor working, the loud output is less than
    // 30 dB above the quiet one.
    std::vector<double> level;
    // 0.3162 / 0.01 is 31.62, and 20 * log10(31.62) is 30 dB.
    for (float amplitude : {0.01f, 0.3162f}) {
        const fs::path in = work_dir() / "level.wav", out = work_dir() / "level-out.wav";
        write_wav(in, stereo_tone(kRate, amplitude, 400.0f), 2);
        const ToolRun r = run_render({in, out, "mix=100%", "thr=10"});
        ASSERT_EQ(r.status, 0) << r.err;
        int c = 0, rate = 0, format = 0;
        const std::vector<float> y = read_wav(out, c, rate, format);
        // Measures only the second half of the one-second tone, so the start, where the compressor
        // is still reacting, does not count.
        level.push_back(20 * std::log10(rms(y, y.size() / 2, y.size())));
    }
    // At least 3 dB of the 30 dB difference must be gone, so the levels may lie less than 27 dB
    // apart.
    EXPECT_LT(level[1] - level[0], 30.0 - 3.0) << level[0] << " " << level[1];
}

TEST(Render, CapsuleSwitchMidFileFadesWithoutAClick) {
    const fs::path in = work_dir() / "switch.wav", out = work_dir() / "switch-out.wav";
    const std::vector<float> x = stereo_tone(kRate, 0.2f, 200.0f);
    write_wav(in, x, 2);
    // The change falls inside a block: 24000 is not a multiple of 256, so it waits for the next
    // block start.
    const ToolRun r = run_render({in, out, "mix=100%", "--at", "0.5", "caps=T1", "--block", "256"});
    ASSERT_EQ(r.status, 0) << r.err;
    int c = 0, rate = 0, format = 0;
    const std::vector<float> y = read_wav(out, c, rate, format);
    ASSERT_EQ(y.size(), x.size());
    // A NaN would slip through the step check below, because std::max keeps its first argument
    // when the comparison is false.
    for (float v : y) ASSERT_TRUE(std::isfinite(v));
    // Left channel: the largest step between neighbouring samples before the switch, and around it.
    auto max_step = [&](std::size_t from, std::size_t to) {
        float m = 0;
        for (std::size_t i = from + 1; i < to; ++i) m = std::max(m, std::fabs(y[2 * i] - y[2 * (i - 1)]));
        return m;
    };
    // 24000 % 256 is 192, so this gives 24000 - 192 + 256 = 24064.
    const std::size_t at = kRate / 2 - (kRate / 2) % 256 + 256;  // first block at or after 0.5 s
    // The reference runs from 0.25 s to one block before the switch time, clear of both the start
    // of the tone and the switch.
    const float before = max_step(kRate / 4, kRate / 2 - 256);
    const float around = max_step(at - 64, at + 3000);
    // A pure 200 Hz tone moves by at most about 0.026 of its peak per sample at 48 kHz. A hard cut
    // at the crest would be a step some 38 times larger, far above the 1.5 allowed.
    EXPECT_LE(around, 1.5f * before) << before << " " << around;
    // The wet part fades out: a stretch near zero shortly after the switch (5 ms fade, then the model).
    double quiet = 1e9;
    // Slides a 1 ms window in steps of 8 frames from 5 ms to 12.5 ms after the switch and keeps
    // the quietest, so the test does not depend on the exact moment of the gap.
    for (std::size_t i = at + 240; i + 48 < at + 600; i += 8) quiet = std::min(quiet, rms(y, 2 * i, 2 * (i + 48)));
    // The reference level is taken from 0.25 s to 0.5 s, before the switch; kRate / 4 * 2 is the
    // interleaved index of frame 12000.
    EXPECT_LT(quiet, 0.1 * rms(y, kRate / 4 * 2, kRate / 2 * 2));
    // ...and back in: the end of the file carries signal again.
    EXPECT_GT(rms(y, 2 * (kRate - 4800), 2 * kRate), 0.2 * rms(y, kRate / 4 * 2, kRate / 2 * 2));
}

TEST(Render, BadArgumentsExitWithStatusTwo) {
    const fs::path in = work_dir() / "tone.wav";
    write_wav(in, stereo_tone(1000, 0.1f, 300.0f), 2);
    const fs::path out = work_dir() / "bad.wav";
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // List values are matched with their letter case: t1 is refused here, while the switch test
    // above renders with T1.
    const Case cases[] = {
        {{in, out, "volume=3"}, "unknown parameter id \"volume\""},
        {{in, out, "os=8x"}, "value \"8x\" not accepted for os"},
        {{in, out, "caps=t1"}, "value \"t1\" not accepted for caps"},
        {{in, out, "power=maybe"},
         "value \"maybe\" not accepted for power; it takes on, off, true, false, 1, 0 in any letter case"},
        {{in, out, "--at", "0.01", "ext=yes"}, "value \"yes\" not accepted for ext; it takes on, off"},
        {{in, out, "--block", "0"}, "--block"},
        {{in, out, "--at", "x", "caps=T1"}, "--at"},
        {{in}, "IN.wav and OUT.wav are required"},
    };
    for (const Case& c : cases) {
        const ToolRun r = run_render(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        // Searched as a part of stderr, because the tool puts its name before the message and the
        // usage text after it.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // The arguments are valid here and only the reading fails, which has its own exit status.
    EXPECT_EQ(run_render({work_dir() / "missing.wav", out}).status, 1);
}

// The host reads every text but "on" and "true" as off; the tool takes only the on/off texts
// and 0/1, so a typo cannot switch a stage off unnoticed.
TEST(Render, OnOffParametersTakeOnlyTheirOwnTexts) {
    struct Case {
        const char* setting;
        float plain;  // -1: refused
    };
    // Besides letter case, these cover white space around the value, an empty value, and texts
    // close to a valid one. "1.0" is refused because the text is compared, not its numeric value.
    const Case cases[] = {
        {"power=on", 1},   {"power=ON", 1},     {"power=true", 1},  {"power=True", 1},  {"power=1", 1},
        {"power=off", 0},  {"power= Off ", 0},  {"power=false", 0}, {"power=FALSE", 0}, {"power=0", 0},
        {"ext=On", 1},     {"link=0", 0},       {"lmem=false", 0},  {"fb=off", 0},      {"power=maybe", -1},
        {"power=yes", -1}, {"power=", -1},      {"power=2", -1},    {"power=1.0", -1},  {"power=o", -1},
        {"power=onn", -1}, {"ext=enabled", -1},
    };
    for (const Case& c : cases) {
        // Called in this process, so the plain value itself can be compared, which the tool does
        // not print.
        const auto s = kesmor::render::parse_setting(c.setting);
        if (c.plain < 0) {
            ASSERT_FALSE(s.ok()) << c.setting;
            EXPECT_NE(s.error().find("not accepted"), std::string::npos) << s.error();
            EXPECT_NE(s.error().find("it takes on, off, true, false, 1, 0"), std::string::npos) << s.error();
        } else {
            ASSERT_TRUE(s.ok()) << c.setting << ": " << s.error();
            EXPECT_EQ(s.value().plain, c.plain) << c.setting;
        }
    }
}

// Files the tool does not render are refused before any work, like a bad argument: exit
// status 2, a message naming what is wrong, and no output file.
TEST(Render, RefusedInputsExitWithStatusTwo) {
    const fs::path in = work_dir() / "in48k.wav";
    write_wav(in, stereo_tone(480, 0.1f, 300.0f), 2);
    const fs::path three = work_dir() / "three.wav";
    write_wav(three, std::vector<float>(3 * 480, 0.0f), 3);
    const fs::path sc44k = work_dir() / "sc44k.wav";
    write_wav(sc44k, stereo_tone(480, 0.1f, 300.0f), 2, 44100);
    // Only the header carries the rate; the data is always the same 480 frames. Calling it again
    // with the same rate rewrites the same file, so it can be used for both the argument and the
    // expected message.
    auto at_rate = [](int rate) {
        const fs::path p = work_dir() / ("rate" + std::to_string(rate) + ".wav");
        write_wav(p, stereo_tone(480, 0.1f, 300.0f), 2, rate);
        return p;
    };
    const std::string range = " Hz; kesmor-render takes 8000 to 768000 Hz";
    struct Case {
        std::vector<std::string> args;  // OUT is added
        std::string message;
    };
    // 7999 and 768001 lie one step outside the accepted range, to pin both limits exactly.
    const Case cases[] = {
        // a header of that rate used to spend minutes in the voicing design
        {{at_rate(2147483647)}, "the input " + at_rate(2147483647).string() + " is at 2147483647" + range},
        {{at_rate(768001)}, "is at 768001" + range},
        {{at_rate(7999)}, "is at 7999" + range},
        {{three}, "the input " + three.string() + " has 3 channels; it must have one or two"},
        {{in, "--sidechain", three, "ext=on"},
         "the sidechain " + three.string() + " has 3 channels; it must have one or two"},
        // refused whether or not ext switches it in
        {{in, "--sidechain", sc44k},
         "the sidechain " + sc44k.string() + " is at 44100 Hz, the input at 48000 Hz; they must be at the same rate"},
    };
    const fs::path out = work_dir() / "refused.wav";
    for (const Case& c : cases) {
        // Removed before each run, so an output found afterwards can only come from that run.
        fs::remove(out);
        std::vector<std::string> args = c.args;
        // OUT goes straight after IN, because the second word that is not an option is taken as
        // the output path.
        args.insert(args.begin() + 1, out);
        const ToolRun r = run_render(args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out)) << c.message;
    }
    // The ends of the range are rendered.
    for (int rate : {8000, 768000}) {
        // The 480 frames are fewer than the default block of 512, so each of these renders is a
        // single short block.
        const ToolRun r = run_render({at_rate(rate), out});
        EXPECT_EQ(r.status, 0) << rate << ": " << r.err;
        int channels = 0, read_rate = 0, format = 0;
        // The output keeps the input's length and rate at both ends of the range, although the
        // latency depends on the rate.
        EXPECT_EQ(read_wav(out, channels, read_rate, format).size(), 2u * 480u) << rate;
        EXPECT_EQ(read_rate, rate);
    }
}

}  // namespace
