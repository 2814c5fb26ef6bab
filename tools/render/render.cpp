/*
 * Turns a command line into a rendered WAV in four steps that the caller runs in order:
 * parse_arguments, read_input, check_input, render_input. Each step hands its result to the next
 * and reports failure as a Result carrying a message for the user. The last step relies on
 * check_input having passed, since it indexes samples for one or two channels and pairs sidechain
 * and input by frame number. It runs two channel processors in step, even for mono, and holds the
 * whole output in memory until the last block is done.
 */
#include "render.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>

#include "kesmor/core/parameter_reading.hpp"
#include "kesmor/dsp/block_settings.hpp"
#include "kesmor/dsp/channel_dsp.hpp"
#include "kesmor/dsp/output_stage.hpp"
#include "kesmor/dsp/oversampling.hpp"

namespace kesmor::render {

const char* const kUsage =
    "usage: kesmor-render IN.wav OUT.wav [id=value ...] [--sidechain SC.wav] [--block N]\n"
    "                     [--at SECONDS id=value ...]\n";

namespace {

// Lets every early return close its handle; unique_ptr calls this only for a non-null pointer, so
// a failed open needs no special case.
struct SndFileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndFile = std::unique_ptr<SNDFILE, SndFileCloser>;

Result<Audio> read_wav(const std::string& path) {
    SF_INFO info{};
    SndFile file(sf_open(path.c_str(), SFM_READ, &info));
    // With no handle to ask, libsndfile keeps the reason of a failed open under the null handle.
    if (!file) return fail("cannot read " + path + ": " + sf_strerror(nullptr));
    Audio a;
    a.channels = info.channels;
    a.rate = info.samplerate;
    a.frames = static_cast<std::uint64_t>(info.frames);
    // A frame holds one sample per channel, so 480 stereo frames need 960 floats.
    a.samples.resize(a.frames * static_cast<std::uint64_t>(a.channels));
    const sf_count_t got = sf_readf_float(file.get(), a.samples.data(), info.frames);
    // Fewer frames than the header promised is an error, so a truncated input is not rendered with
    // silence at its end.
    if (got != info.frames) return fail("short read from " + path);
    return a;
}

Result<double> parse_number(const std::string& text) {
    // strtod reports overflow only through errno and never clears it, so a value left by an
    // earlier call would refuse a good number.
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The number must reach the end of the text: "12x" stops at the x and is refused. "1e999" sets
    // errno, and "inf" and "nan" parse but are not finite.
    if (text.empty() || end != text.c_str() + text.size() || errno != 0 || !std::isfinite(v))
        return fail("not a number: \"" + text + "\"");
    return v;
}

// The result is a view into the caller's text, which must outlive it. Text of white space alone
// gives an empty view, and past that check the search from the end cannot fail.
std::string_view trim_white_space(std::string_view text) {
    constexpr std::string_view kWhite = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(kWhite);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kWhite) - first + 1);
}

// Sizes are compared first, because std::equal reads as many characters from b as a has. Only A to
// Z are folded, so the locale has no influence.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// 1 or 0 for one of kOnOffTexts (white space around it removed), none for anything else.
std::optional<float> on_off_from_text(std::string_view text) {
    text = trim_white_space(text);
    for (std::string_view on : {"on", "true", "1"}) {
        if (equals_ignoring_ascii_case(text, on)) return 1.0f;
    }
    for (std::string_view off : {"off", "false", "0"}) {
        if (equals_ignoring_ascii_case(text, off)) return 0.0f;
    }
    // No value, rather than 0, lets the caller tell a typo from a real "off".
    return std::nullopt;
}

std::string channel_text(int channels) { return std::to_string(channels) + (channels == 1 ? " channel" : " channels"); }

}  // namespace

// Splits at the first '=', so the value may hold more of them. The id is looked up exactly as
// typed, with no trimming.
Result<ParamSetting> parse_setting(const std::string& text) {
    const auto eq = text.find('=');
    if (eq == std::string::npos) return fail("expected id=value, got \"" + text + "\"");
    const std::string id = text.substr(0, eq);
    const std::string value = text.substr(eq + 1);
    const auto param = plugin::param_from_id(id);
    if (!param) return fail("unknown parameter id \"" + id + "\"");
    // On/off parameters must branch off before text_to_value, which would turn a misspelt text
    // into off without an error.
    if (plugin::descriptor(*param).kind == plugin::ParamKind::OnOff) {
        const auto plain = on_off_from_text(value);
        if (!plain)
            return fail("value \"" + value + "\" not accepted for " + id + "; it takes " + kOnOffTexts +
                        " in any letter case");
        return ParamSetting{*param, *plain};
    }
    const auto plain = plugin::text_to_value(*param, value);
    if (!plain) return fail("value \"" + value + "\" not accepted for " + id);
    return ParamSetting{*param, *plain};
}

// One pass in which options may stand anywhere between the other words. The first two words that
// are not options are always the paths and the rest are settings, so a setting written before
// OUT.wav is taken as a path. Repeated settings are all kept in order, and the last one wins when
// they are applied.
Result<RenderOptions> parse_arguments(const std::vector<std::string>& args) {
    RenderOptions o;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--sidechain" || a == "--block") {
            if (i + 1 >= args.size()) return fail(a + " needs a value");
            // The next word is consumed whatever it looks like, even when it begins with "--".
            const std::string& v = args[++i];
            if (a == "--sidechain") {
                o.sidechain_path = v;
            } else {
                const auto n = parse_number(v);
                // The range and whole-number tests run on the double, so the cast below only sees
                // values that fit: 256.5, 0 and 1048577 all stop here.
                if (!n || n.value() < 1 || n.value() > 1 << 20 || n.value() != std::floor(n.value()))
                    return fail("--block needs a whole number from 1 to 1048576, got \"" + v + "\"");
                o.block = static_cast<std::uint32_t>(n.value());
            }
        } else if (a == "--at") {
            if (i + 2 >= args.size()) return fail("--at needs SECONDS and id=value");
            const auto t = parse_number(args[i + 1]);
            if (!t || t.value() < 0) return fail("--at needs a time in seconds, got \"" + args[i + 1] + "\"");
            auto s = parse_setting(args[i + 2]);
            if (!s) return fail(s.error());
            o.timed.push_back({t.value(), s.value()});
            i += 2;
        } else if (a.rfind("--", 0) == 0) {
            return fail("unknown option " + a);
        } else if (positional.size() < 2) {
            positional.push_back(a);
        } else {
            auto s = parse_setting(a);
            if (!s) return fail(s.error());
            o.settings.push_back(s.value());
        }
    }
    if (positional.size() < 2) return fail("IN.wav and OUT.wav are required");
    o.input_path = positional[0];
    o.output_path = positional[1];
    // render_input walks this list once with a single index, so it must ascend in time. The stable
    // sort keeps changes at equal times in command-line order, so the later one wins.
    std::stable_sort(o.timed.begin(), o.timed.end(),
                     [](const TimedSetting& x, const TimedSetting& y) { return x.seconds < y.seconds; });
    return o;
}

Result<RenderInput> read_input(const RenderOptions& o) {
    auto main = read_wav(o.input_path);
    if (!main) return fail(main.error());
    RenderInput input{std::move(main.value()), std::nullopt};
    // An empty path means no sidechain. A given one is read even if the ext parameter is off, so a
    // missing file is always reported.
    if (!o.sidechain_path.empty()) {
        auto sc = read_wav(o.sidechain_path);
        if (!sc) return fail(sc.error());
        input.sidechain = std::move(sc.value());
    }
    return input;
}

Result<void> check_input(const RenderOptions& o, const RenderInput& input) {
    const Audio& audio = input.main;
    if (audio.channels < 1 || audio.channels > 2) {
        return fail("the input " + o.input_path + " has " + channel_text(audio.channels) + "; it must have one or two");
    }
    if (audio.rate < kMinSampleRate || audio.rate > kMaxSampleRate) {
        return fail("the input " + o.input_path + " is at " + std::to_string(audio.rate) + " Hz; kesmor-render takes " +
                    std::to_string(kMinSampleRate) + " to " + std::to_string(kMaxSampleRate) + " Hz");
    }
    // Checked whenever a sidechain was read, whether or not ext uses it. Its length is not
    // compared with the input's, as render_input handles one that ends early.
    if (const auto& sc = input.sidechain) {
        if (sc->channels < 1 || sc->channels > 2) {
            return fail("the sidechain " + o.sidechain_path + " has " + channel_text(sc->channels) +
                        "; it must have one or two");
        }
        // Nothing here resamples: frame n of the sidechain is used with frame n of the input,
        // which is the same moment only at equal rates.
        if (sc->rate != audio.rate) {
            return fail("the sidechain " + o.sidechain_path + " is at " + std::to_string(sc->rate) +
                        " Hz, the input at " + std::to_string(audio.rate) + " Hz; they must be at the same rate");
        }
    }
    return {};
}

Result<RenderReport> render_input(const RenderOptions& o, const RenderInput& input) {
    const Audio& audio = input.main;
    const std::optional<Audio>& sidechain = input.sidechain;

    plugin::PluginParams params;
    // Applied before the first read of the values, so the channels are built with these settings
    // instead of changing to them in the first block.
    for (const ParamSetting& s : o.settings) params.set_plain(s.id, s.plain);

    // Activation as the plug-in does it in offline rendering: two channels, no hand-over slots,
    // so a model change rebuilds the preamp in place after its fade-out.
    const float fs = static_cast<float>(audio.rate);
    dsp::ParameterValues values = plugin::read_parameter_values(params);
    const dsp::BlockSettings initial = dsp::BlockSettings::from_values(values);
    dsp::ChannelDsp ch0(initial, fs);
    dsp::ChannelDsp ch1(initial, fs);
    for (dsp::ChannelDsp* ch : {&ch0, &ch1}) {
        // Sized for a full block, the most that a pass of the loop below hands over.
        ch->ensure_capacity(o.block);
        ch->set_wanted_oversampling(dsp::oversampling_from_param(values.os));
        ch->reset();
    }
    dsp::RampState ramps;
    ramps.prime(values);

    // As long as the input, so the processing delay stays in the output as leading samples and the
    // same number of input frames at the end is not heard.
    std::vector<float> out(audio.samples.size());
    std::vector<float> left(o.block), right(o.block), sc_left(o.block), sc_right(o.block);
    std::size_t next_timed = 0;
    const int ch_in = audio.channels;
    for (std::uint64_t pos = 0; pos < audio.frames; pos += o.block) {
        // The last block may be short: 9000 frames in blocks of 333 make 27 full blocks and one of
        // 9.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(o.block, audio.frames - pos));
        // timed changes take effect at the first block that starts at or after their time
        while (next_timed < o.timed.size() &&
               std::llround(o.timed[next_timed].seconds * audio.rate) <= static_cast<long long>(pos)) {
            // For example, 0.5 s at 48000 Hz is frame 24000; with blocks of 256 the change lands
            // at frame 24064, the start of block 94. Several due changes are applied together, and
            // one due after the start of the last block is never applied.
            params.set_plain(o.timed[next_timed].setting.id, o.timed[next_timed].setting.plain);
            ++next_timed;
        }
        values = plugin::read_parameter_values(params);
        const dsp::BlockSettings settings = dsp::BlockSettings::from_values(values);
        for (dsp::ChannelDsp* ch : {&ch0, &ch1}) {
            ch->apply_settings(settings);
            ch->set_wanted_oversampling(dsp::oversampling_from_param(values.os));
        }
        // Advanced once per block and shared by both channels, so their gains move together; a
        // call per channel would step the ramps twice.
        const dsp::BlockStep step = ramps.advance(values, n, fs);
        ch0.set_channel_gains(step.channel_gains);
        ch1.set_channel_gains(step.channel_gains);

        for (std::size_t i = 0; i < n; ++i) {
            left[i] = audio.samples[(pos + i) * ch_in];
            // For mono, ch_in - 1 is 0, so both channels get the same sample; for stereo it picks
            // the second.
            right[i] = audio.samples[(pos + i) * ch_in + (ch_in - 1)];
        }
        // Left empty when ext is off. With ext on, both spans are set even if there is no
        // sidechain or it has ended, and then have length 0.
        std::optional<std::span<const float>> sc0, sc1;
        if (values.ext) {
            std::size_t m = 0;
            if (sidechain && pos < sidechain->frames) {
                // Only the frames that exist are passed on: a sidechain of 1000 frames in blocks
                // of 512 gives 512, then 488, then none. The test of pos above keeps the unsigned
                // subtraction from wrapping.
                m = static_cast<std::size_t>(std::min<std::uint64_t>(n, sidechain->frames - pos));
                const int c = sidechain->channels;
                for (std::size_t i = 0; i < m; ++i) {
                    sc_left[i] = sidechain->samples[(pos + i) * c];
                    // A mono sidechain feeds both channels.
                    sc_right[i] = sidechain->samples[(pos + i) * c + (c >= 2 ? 1 : 0)];
                }
            }
            sc0 = std::span<const float>(sc_left.data(), m);
            sc1 = std::span<const float>(sc_right.data(), m);
        }
        const std::span<float> l(left.data(), n), r(right.data(), n);
        ch0.process_block(l, sc0, step.ramps);
        ch1.process_block(r, sc1, step.ramps);
        // Both channels must have finished this block first, because the output stage takes the
        // pair together and works on the same buffers.
        dsp::OutputStage::process_pair(ch0, ch1, l, r, step.ramps, values.link);
        for (std::size_t i = 0; i < n; ++i) {
            // A mono output takes the left channel; the right one is computed but not written.
            out[(pos + i) * ch_in] = left[i];
            if (ch_in == 2) out[(pos + i) * 2 + 1] = right[i];
        }
    }

    SF_INFO info{};
    info.samplerate = audio.rate;
    info.channels = ch_in;
    // The output is always float WAV, whatever the input's sample format, so peaks above full
    // scale are not clipped.
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    // Opened only after all blocks are rendered, so an existing file stays untouched until there
    // is something to write.
    SndFile file(sf_open(o.output_path.c_str(), SFM_WRITE, &info));
    if (!file) return fail("cannot write " + o.output_path + ": " + sf_strerror(nullptr));
    if (sf_writef_float(file.get(), out.data(), static_cast<sf_count_t>(audio.frames)) !=
        static_cast<sf_count_t>(audio.frames))
        return fail("short write to " + o.output_path);
    return RenderReport{dsp::latency_samples(fs), audio.frames};
}

}  // namespace kesmor::render
