// wav_check: checks on a stereo 32-bit float WAV exported by a host from the step stimulus
// (1 kHz sine at 48 kHz, peak 0.0316 before 0.5 s and 0.5 from then on; see ardour/stepgen.lua).
//   wav_check compress FILE MAX_RISE_DB : every sample finite; the RMS from 1.0 s to 2.0 s rises over
//       the RMS from 0.25 s to 0.5 s by more than 10 dB (the signal passes) and by less than
//       MAX_RISE_DB (the input rises by 24 dB: the rest is gain reduction).
//   wav_check dry FILE DELAY : every sample equals the stimulus DELAY samples earlier.
//   wav_check quieter FILE OTHER MIN_DB : both files finite, and in each channel the RMS of FILE
//       from 1.0 s to 2.0 s is at least MIN_DB below that of OTHER (any steady stimulus).
// Prints what it measured; exits 0 when the check holds, 1 when not, 2 on a bad file.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Wav {
    int channels = 0;
    int rate = 0;
    std::vector<float> samples;  // interleaved
    std::size_t frames() const { return samples.size() / static_cast<std::size_t>(channels); }
};

std::uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24; }
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

bool read_wav(const char* path, Wav& wav) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return false;
    bool have_fmt = false;
    for (std::size_t i = 12; i + 8 <= b.size();) {
        const std::uint32_t n = le32(&b[i + 4]);
        if (i + 8 + n > b.size()) return false;
        if (std::memcmp(&b[i], "fmt ", 4) == 0 && n >= 16) {
            const unsigned tag = le16(&b[i + 8]);
            wav.channels = le16(&b[i + 10]);
            wav.rate = static_cast<int>(le32(&b[i + 12]));
            const unsigned bits = le16(&b[i + 22]);
            const bool is_float = tag == 3 || (tag == 0xFFFE && n >= 40 && le16(&b[i + 32]) == 3);
            if (!is_float || bits != 32 || wav.channels < 1) return false;
            have_fmt = true;
        } else if (std::memcmp(&b[i], "data", 4) == 0 && have_fmt) {
            wav.samples.resize(n / 4);
            std::memcpy(wav.samples.data(), &b[i + 8], wav.samples.size() * 4);
            return true;
        }
        i += 8 + n + (n & 1);
    }
    return false;
}

// The stimulus as the generator computes it, in doubles, stored as a float.
float stimulus(long n) {
    const double pi = 3.1415926535897932384626433832795;
    const double t = static_cast<double>(n) / 48000;
    const double g = t < 0.5 ? 0.0316 : 0.5;
    return static_cast<float>(g * std::sin(2 * pi * 1000 * t));
}

double rms_db(const Wav& wav, int channel, double from, double to) {
    const auto a = static_cast<std::size_t>(from * wav.rate), e = static_cast<std::size_t>(to * wav.rate);
    double sum = 0;
    for (std::size_t i = a; i < e; ++i) {
        const double v = wav.samples[i * static_cast<std::size_t>(wav.channels) + static_cast<std::size_t>(channel)];
        sum += v * v;
    }
    return 10 * std::log10(sum / static_cast<double>(e - a) + 1e-30);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && !(argc == 5 && std::string(argv[1]) == "quieter")) {
        std::fprintf(stderr,
                     "usage: wav_check compress FILE MAX_RISE_DB | dry FILE DELAY | quieter FILE OTHER MIN_DB\n");
        return 2;
    }
    const std::string mode = argv[1];
    Wav wav;
    if (!read_wav(argv[2], wav)) {
        std::printf("%s: not a readable 32-bit float WAV\n", argv[2]);
        return 2;
    }
    std::printf("%s: %d channels, %d Hz, %zu frames\n", argv[2], wav.channels, wav.rate, wav.frames());
    if (wav.channels != 2 || wav.rate != 48000 || wav.frames() < static_cast<std::size_t>(2 * wav.rate)) {
        std::printf("FAIL: expected 2 channels at 48000 Hz and at least 2 s\n");
        return 1;
    }
    bool ok = true;
    if (mode == "quieter") {
        Wav other;
        if (!read_wav(argv[3], other) || other.channels != 2 || other.rate != wav.rate ||
            other.frames() < static_cast<std::size_t>(2 * wav.rate)) {
            std::printf("%s: not a readable 32-bit float WAV like %s\n", argv[3], argv[2]);
            return 2;
        }
        std::size_t bad = 0;
        for (float v : wav.samples) bad += std::isfinite(v) ? 0 : 1;
        for (float v : other.samples) bad += std::isfinite(v) ? 0 : 1;
        std::printf("non-finite samples: %zu\n", bad);
        ok = bad == 0;
        const double min_db = std::atof(argv[4]);
        for (int c = 0; c < 2; ++c) {
            const double level = rms_db(wav, c, 1.0, 2.0), reference = rms_db(other, c, 1.0, 2.0);
            const bool good = reference - level >= min_db;
            std::printf("channel %d: RMS %.2f dB against %.2f dB, %.2f dB below (at least %.1f): %s\n", c, level,
                        reference, reference - level, min_db, good ? "ok" : "FAIL");
            ok = ok && good;
        }
        return ok ? 0 : 1;
    }
    if (mode == "compress") {
        std::size_t bad = 0;
        for (float v : wav.samples) bad += std::isfinite(v) ? 0 : 1;
        std::printf("non-finite samples: %zu\n", bad);
        ok = bad == 0;
        const double max_rise = std::atof(argv[3]);
        for (int c = 0; c < 2; ++c) {
            const double quiet = rms_db(wav, c, 0.25, 0.5), loud = rms_db(wav, c, 1.0, 2.0);
            const double rise = loud - quiet;
            const bool good = rise > 10.0 && rise < max_rise;
            std::printf("channel %d: RMS %.2f dB then %.2f dB, rise %.2f dB (input 24 dB, limit %.1f): %s\n", c, quiet,
                        loud, rise, max_rise, good ? "ok" : "FAIL");
            ok = ok && good;
        }
    } else if (mode == "dry") {
        const long delay = std::atol(argv[3]);
        for (int c = 0; c < 2; ++c) {
            double worst = 0;
            long at = -1;
            for (long n = delay; n < static_cast<long>(wav.frames()); ++n) {
                const double d = std::fabs(wav.samples[static_cast<std::size_t>(n) * 2 + static_cast<std::size_t>(c)] -
                                           stimulus(n - delay));
                if (!(d <= worst)) {
                    worst = d;
                    at = n;
                }
            }
            const bool good = worst <= 1e-6;
            std::printf("channel %d: max |out[n] - in[n - %ld]| = %.3g (at %ld): %s\n", c, delay, worst, at,
                        good ? "ok" : "FAIL");
            ok = ok && good;
        }
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    return ok ? 0 : 1;
}
