// The production audio engine in the real WebKit view, heard through a
// private PulseAudio null sink: only the recording counts as proof of sound.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "functional/view_driver.hpp"
#include "gtk/webview.hpp"
#include "support/temp_dir.hpp"

// posix_spawnp hands the test's environment to parec, so it reaches the private PulseAudio server
// named in PULSE_SERVER.
extern char** environ;

using nlohmann::json;
using namespace std::chrono_literals;

namespace sonavel {
namespace {

namespace fs = std::filesystem;
using testing::iterate_for;
using testing::iterate_until;
using testing::run_script;

constexpr int sink_rate = 48000;
constexpr int sink_channels = 2;
// Four bytes per interleaved frame of two 16-bit samples.
constexpr std::size_t bytes_per_frame = sink_channels * sizeof(int16_t);

// Catalogue defaults under the engine's initial master volume of 0.6.
constexpr double master_volume = 0.6;
// 0.08 × 0.6 = 0.048 of full scale.
constexpr double tone_amplitude = 0.08 * master_volume;
// 0.577 × 0.35 × 0.6 ≈ 0.121 rms.
constexpr double noise_rms = 0.577 * 0.35 * master_volume;

// One channel of the sink's monitor, full scale = 1.
struct Clip {
    std::vector<double> samples;

    double rms() const {
        double sum = 0;
        for (double x : samples) sum += x * x;
        // An empty clip has rms 0 rather than a division by zero.
        return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
    }
    double peak() const {
        double p = 0;
        for (double x : samples) p = std::max(p, std::abs(x));
        return p;
    }
    // Amplitude of one frequency through a Hann window; a full-scale sine gives 1.
    double tone_level(double hz) const {
        // Correlates the windowed samples with a complex exponential at hz; dividing by the
        // window's total weight removes its gain, and the factor 2 accounts for a real sine
        // splitting its amplitude between positive and negative frequencies.
        std::complex<double> sum;
        double weight = 0;
        const auto n = static_cast<double>(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / n);
            sum += w * samples[i] * std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(i) / sink_rate);
            weight += w;
        }
        return 2 * std::abs(sum) / weight;
    }
    // The strongest frequency of the whole spectrum, refined between bins.
    double peak_frequency() const {
        // Uses the longest power-of-two prefix: 96000 samples give n = 65536, a bin width of 48000
        // / 65536 ≈ 0.73 Hz.
        std::size_t n = 1;
        while (n * 2 <= samples.size()) n *= 2;
        std::vector<std::complex<double>> bins(n);
        for (std::size_t i = 0; i < n; ++i)
            bins[i] = samples[i] *
                      (0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n)));
        fft(bins);
        // Bin 0 (DC) is skipped, and the search stops below n/2 so best + 1 stays inside the
        // positive half.
        std::size_t best = 1;
        for (std::size_t k = 1; k < n / 2; ++k)
            if (std::abs(bins[k]) > std::abs(bins[best])) best = k;
        // The 1e-300 keeps log away from zero for an empty bin.
        double a = std::log(std::abs(bins[best - 1]) + 1e-300), b = std::log(std::abs(bins[best]) + 1e-300),
               c = std::log(std::abs(bins[best + 1]) + 1e-300);
        double curvature = a - 2 * b + c;
        // Fits a parabola through the log magnitudes of the three bins around the peak; its vertex
        // shifts the estimate by a fraction of a bin, and a flat top keeps the bin itself.
        double offset = curvature != 0 ? 0.5 * (a - c) / curvature : 0;
        return (static_cast<double>(best) + offset) * sink_rate / static_cast<double>(n);
    }

    // In-place radix-2 transform; x.size() must be a power of two.
    static void fft(std::vector<std::complex<double>>& x) {
        const std::size_t n = x.size();
        // Reorders the input into bit-reversed index order, so the butterflies below can combine
        // neighbouring halves in place.
        for (std::size_t i = 1, j = 0; i < n; ++i) {
            std::size_t bit = n >> 1;
            for (; j & bit; bit >>= 1) j ^= bit;
            j |= bit;
            if (i < j) std::swap(x[i], x[j]);
        }
        // Each pass merges transforms of length len/2 into length len, with w stepping through the
        // len-th roots of unity.
        for (std::size_t len = 2; len <= n; len <<= 1) {
            auto step = std::polar(1.0, -2 * std::numbers::pi / static_cast<double>(len));
            for (std::size_t i = 0; i < n; i += len) {
                std::complex<double> w = 1;
                for (std::size_t k = 0; k < len / 2; ++k, w *= step) {
                    auto u = x[i + k], v = x[i + k + len / 2] * w;
                    x[i + k] = u + v;
                    x[i + k + len / 2] = u - v;
                }
            }
        }
    }
};

// parec on the sink's monitor, writing raw frames to a file as they arrive,
// so the file's length tells how far the recording has got.
class SinkRecorder {
public:
    SinkRecorder(const std::string& sink, fs::path file) : m_file(std::move(file)) {
        std::string device = "--device=" + sink + ".monitor";
        std::string rate = "--rate=" + std::to_string(sink_rate);
        std::string channels = "--channels=" + std::to_string(sink_channels);
        std::vector<std::string> args = {"parec",  device,           "--latency-msec=50", rate,
                                         channels, "--format=s16le", m_file.string()};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // A failed spawn leaves m_pid at -1, so running() reports false and stop() does nothing.
        if (posix_spawnp(&m_pid, "parec", nullptr, nullptr, argv.data(), environ) != 0) m_pid = -1;
    }
    ~SinkRecorder() { stop(); }
    SinkRecorder(const SinkRecorder&) = delete;
    SinkRecorder& operator=(const SinkRecorder&) = delete;

    bool running() const { return m_pid > 0; }
    std::size_t frames() const {
        std::error_code ec;
        auto size = fs::file_size(m_file, ec);
        // A missing or unreadable file counts as zero frames.
        return ec ? 0 : static_cast<std::size_t>(size) / bytes_per_frame;
    }
    // SIGINT, not SIGTERM: parec writes out what it holds before leaving.
    void stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGINT);
        int status = 0;
        // Waiting reaps the child and lets parec finish writing before the file is read; resetting
        // m_pid makes further calls do nothing.
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    // One channel of everything recorded; call after stop().
    Clip channel(int index) const {
        std::string raw = testing::read_file(m_file);
        Clip clip;
        clip.samples.reserve(raw.size() / bytes_per_frame);
        // A trailing partial frame is dropped.
        for (std::size_t at = 0; at + bytes_per_frame <= raw.size(); at += bytes_per_frame) {
            int16_t value;
            // Frames interleave the channels, so the channel's sample sits index × 2 bytes into
            // each frame.
            std::memcpy(&value, raw.data() + at + static_cast<std::size_t>(index) * sizeof(int16_t), sizeof value);
            // Dividing by 32768 maps the 16-bit range onto [-1, 1).
            clip.samples.push_back(value / 32768.0);
        }
        return clip;
    }

private:
    fs::path m_file;
    pid_t m_pid = -1;
};

Clip slice(const Clip& clip, std::size_t from, std::size_t to) {
    // Both ends are clamped, so a range past the end or reversed yields a shorter or empty clip.
    to = std::min(to, clip.samples.size());
    from = std::min(from, to);
    return {{clip.samples.begin() + static_cast<std::ptrdiff_t>(from),
             clip.samples.begin() + static_cast<std::ptrdiff_t>(to)}};
}

constexpr std::size_t frames_of(std::chrono::milliseconds t) {
    // At 48 kHz, 100 ms is 4800 frames and 10 ms is 480.
    return static_cast<std::size_t>(t.count()) * sink_rate / 1000;
}

// Takes its argument by value because nth_element reorders it; an even count gives the upper of
// the two middle values, and an empty one gives 0.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Levels of the tone and of what is left once it is taken out (the noise), as
// medians over 100 ms blocks: a loaded machine makes WebKit's output drop out
// now and then, and a few broken blocks must not stand for the whole.
struct Levels {
    double tone = 0;
    double rest = 0;
    std::size_t gaps = 0;  // 10 ms blocks of near silence
};

Levels levels_of(const Clip& clip, double tone_hz) {
    std::vector<double> tones, rests;
    // A trailing block shorter than 100 ms is left out.
    for (std::size_t at = 0; at + frames_of(100ms) <= clip.samples.size(); at += frames_of(100ms)) {
        Clip block = slice(clip, at, at + frames_of(100ms));
        double tone = block.tone_level(tone_hz);
        tones.push_back(tone);
        // A sine of amplitude A has mean square A²/2, so removing that from the block's total
        // power leaves the noise; the max keeps rounding from going negative.
        rests.push_back(std::sqrt(std::max(0.0, block.rms() * block.rms() - tone * tone / 2)));
    }
    Levels levels{median(tones), median(rests), 0};
    for (std::size_t at = 0; at + frames_of(10ms) <= clip.samples.size(); at += frames_of(10ms))
        if (slice(clip, at, at + frames_of(10ms)).rms() < 0.01) ++levels.gaps;
    return levels;
}

class EngineAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* sink_env = std::getenv("SONAVEL_TEST_SINK");
        // An ASSERT in SetUp stops the test before its body runs.
        ASSERT_TRUE(sink_env && std::getenv("PULSE_SERVER")) << "run under tools/with-pulse.sh";
        sink = sink_env;
        assets.add_directory(SONAVEL_ENGINE_PAGE_DIR);
        shell = std::make_unique<testing::TestShell>(assets.table(), std::nullopt);
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
        shell->view.load("sonavel://localhost/index.html");
        shell->view.attach(GTK_WINDOW(window));
        gtk_widget_show_all(window);
        // The page says when its module has run; load-changed can come first.
        ASSERT_TRUE(iterate_until([&] { return run("return !!window.engineProbe;").text == "true"; }));
    }
    void TearDown() override {
        // The engine is disposed while the view still exists, before the shell goes.
        if (shell) run("await window.engineProbe.engine.dispose();");
        shell.reset();
        if (window) gtk_widget_destroy(window);
    }

    testing::ScriptResult run(const std::string& body) { return run_script(shell->view.view(), body); }

    std::string sink;
    testing::TempDir scratch;
    testing::PageAssets assets;
    std::unique_ptr<testing::TestShell> shell;
    GtkWidget* window = nullptr;
};

TEST_F(EngineAudioTest, ToneAndNoiseSoundStopWhenPausedAndReturn) {
    SinkRecorder recorder(sink, scratch.path() / "sink.raw");
    ASSERT_TRUE(recorder.running());
    // Waiting for the first frames makes the frame counts below usable as time marks on the
    // recording.
    ASSERT_TRUE(iterate_until([&] { return recorder.frames() > 0; }, 10s)) << "parec recorded nothing";

    auto added = run(R"(
        const engine = window.engineProbe.engine;
        await engine.ensureReady();
        await engine.addTrack("tone_432", { trackId: "tone" });
        await engine.addTrack("noise_white", { trackId: "noise" });
        return [engine.hasTrack("tone"), engine.hasTrack("noise")];)");
    ASSERT_EQ(added.text, "[true,true]") << added.text;
    // Frame counts at each step mark where in the file playing, paused and resumed sound begin.
    const std::size_t at_added = recorder.frames();
    iterate_for(3000ms);

    const std::size_t at_pause = recorder.frames();
    ASSERT_TRUE(run("await window.engineProbe.engine.setPlaying(false);").ok);
    const std::size_t at_paused = recorder.frames();
    iterate_for(2000ms);

    const std::size_t at_resume = recorder.frames();
    ASSERT_TRUE(run("await window.engineProbe.engine.setPlaying(true);").ok);
    const std::size_t at_resumed = recorder.frames();
    iterate_for(3000ms);
    recorder.stop();

    for (int ch = 0; ch < sink_channels; ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch));
        const Clip all = recorder.channel(ch);
        // Margins leave the way through GStreamer and PulseAudio out of the windows.
        const Clip playing = slice(all, at_added + frames_of(1000ms), at_pause);
        const Clip paused = slice(all, at_paused + frames_of(500ms), at_resume);
        const Clip resumed = slice(all, at_resumed + frames_of(1000ms), all.samples.size());
        ASSERT_GE(playing.samples.size(), frames_of(1000ms));
        ASSERT_GE(paused.samples.size(), frames_of(1000ms));
        ASSERT_GE(resumed.samples.size(), frames_of(1000ms));

        for (const auto& [name, clip] : {std::pair{"playing", &playing}, std::pair{"resumed", &resumed}}) {
            SCOPED_TRACE(name);
            const double peak_hz = clip->peak_frequency();
            const Levels levels = levels_of(*clip, 432);
            std::printf(
                "ch%d %-7s %.2f s: spectral peak %.2f Hz, 432 Hz amplitude %.4f (catalogue %.4f), "
                "noise rms %.4f (generator %.4f), %zu gaps of 10 ms\n",
                ch, name, static_cast<double>(clip->samples.size()) / sink_rate, peak_hz, levels.tone, tone_amplitude,
                levels.rest, noise_rms, levels.gaps);
            EXPECT_NEAR(peak_hz, 432, 0.5);
            // Within 20 %: 0.0384 to 0.0576 of full scale.
            EXPECT_NEAR(levels.tone, tone_amplitude, 0.2 * tone_amplitude);
            // The resampling on the way to the sink cuts the top of the band (about 18 kHz
            // up), which takes roughly a tenth off white noise generated at the context's rate.
            EXPECT_GT(levels.rest, 0.75 * noise_rms);
            // Noise must fall between about 0.091 and 0.127 rms.
            EXPECT_LT(levels.rest, 1.05 * noise_rms);
        }
        std::printf("ch%d paused  %.2f s: rms %.6f, peak %.6f\n", ch,
                    static_cast<double>(paused.samples.size()) / sink_rate, paused.rms(), paused.peak());
        EXPECT_LT(paused.peak(), 0.001);  // below -60 dBFS
    }
    // On failure the raw recording and its marks are kept outside the scratch directory, which is
    // removed with the test.
    if (HasFailure()) {
        const fs::path kept = fs::temp_directory_path() / ("sonavel-engine-audio-" + std::to_string(getpid()) + ".raw");
        fs::copy_file(scratch.path() / "sink.raw", kept, fs::copy_options::overwrite_existing);
        std::printf("recording kept: %s (s16le, %d Hz, %d channels; marks %zu %zu %zu %zu %zu)\n", kept.c_str(),
                    sink_rate, sink_channels, at_added, at_pause, at_paused, at_resume, at_resumed);
    }
}

TEST_F(EngineAudioTest, NoiseBufferFillTimesAt48kHz) {
    // Only reports the timings; the test fails just when the script itself fails.
    auto result = run("return window.engineProbe.noiseFillTimesMs();");
    ASSERT_TRUE(result.ok) << result.text;
    auto times = json::parse(result.text);
    std::printf(
        "noise buffer fill at 48000 Hz (WebKitGTK %u.%u.%u), median of 7: white %.1f ms, pink %.1f ms, brown %.1f ms\n",
        webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version(),
        times.at("white").get<double>(), times.at("pink").get<double>(), times.at("brown").get<double>());
}

}  // namespace
}  // namespace sonavel

int main(int argc, char** argv) {
    // GTK takes its own options out of argv first, and the rest go to GoogleTest.
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display: run under tools/with-display.sh\n");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
