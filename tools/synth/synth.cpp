// The game's sound effects and music, synthesised: velmora_synth OUTPUT_DIR writes
// OUTPUT_DIR/audio/*.wav and OUTPUT_DIR/music/track1..3.wav (mono, 22050 Hz, 16-bit PCM).
//
// Everything is deterministic: the same program writes the same bytes. Music is rendered into a
// ring exactly as long as the piece, so the tails of the last notes fall onto its beginning and
// the track loops without a seam.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {
// Samples per second for every buffer, filter and header here. Sample counts come from seconds
// times kRate, so changing it changes the length of the data but not the pitch or tempo.
constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;
using Buffer = std::vector<float>;

// ------------------------------------------------------------------ basics

struct Rng {
    // Xorshift state, which must not be zero: the shifts and xors would keep it zero for good. The
    // +1 in the constructor turns seed 0 into state 1.
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 2654435761u + 1) {}
    uint32_t Next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<uint32_t>(s >> 11);
    }
    // Takes 24 bits of the draw, giving a value from 0 up to but not including 1.
    double Uniform() { return (Next() & 0xFFFFFF) / double(0x1000000); }
    // Gives 0 to n - 1 by remainder, so n must be above zero. Each call advances the state, so
    // adding or dropping a draw changes everything drawn later from the same generator.
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
    float Noise() { return static_cast<float>(Uniform() * 2 - 1); }
};

// Equal temperament around note 69 at 440 Hz: 12 notes up doubles the frequency, so 81 gives 880
// Hz.
double Midi(double note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// Wavetables: a sine and a soft, band-limited saw (a few harmonics) for pads and keys.
constexpr int kTable = 4096;
// One cycle of each waveform. The extra entry at the end repeats the start of the cycle, so that
// Look can interpolate from entry 4095 to the next without a wrap test.
struct Tables {
    std::array<float, kTable + 1> sine{}, soft{}, reed{};
    Tables() {
        for (int i = 0; i <= kTable; ++i) {
            const double p = 2 * kPi * i / kTable;
            sine[i] = static_cast<float>(std::sin(p));
            double s = 0, r = 0;
            // Harmonics 1 to 7 fall off quickly (1, 0.36, 0.17 and so on), which keeps the tone
            // mellow. The reed below takes odd harmonics 1 to 9 at 1/h, the start of a square
            // wave, and sounds more hollow.
            for (int h = 1; h <= 7; ++h) s += std::sin(h * p) / (h * h * 0.6 + 0.4);
            for (int h = 1; h <= 9; h += 2) r += std::sin(h * p) / h;
            soft[i] = static_cast<float>(s * 0.55);
            reed[i] = static_cast<float>(r * 0.8);
        }
    }
};
const Tables& T() {
    // Built on the first call and only read afterwards, so the sines are summed once for the whole
    // run.
    static const Tables t;
    return t;
}
float Look(const std::array<float, kTable + 1>& t, double phase) {  // phase in cycles
    // Keeps the fraction of the cycle, for negative phases too: -0.25 becomes 0.75, which reads
    // entry 3072. FM voices need this, as their modulation can push the phase below zero.
    phase -= std::floor(phase);
    const double x = phase * kTable;
    const int i = static_cast<int>(x);
    const float f = static_cast<float>(x - i);
    return t[i] + (t[i + 1] - t[i]) * f;
}

// Attack, decay to sustain, release after the held time; 0 after.
float Adsr(double t, double hold, double a, double d, double s, double r) {
    if (t < 0) return 0;
    double v;
    if (t < a) v = t / a;
    else if (t < a + d) v = 1 - (1 - s) * (t - a) / d;
    else v = s;
    // The release scales whatever level the attack or decay has reached, so a note let go early
    // does not jump. With hold 0.35, decay 0.6 and sustain 0.35, Keys is at about 0.63 when its
    // release begins and reaches zero 0.25 seconds later.
    if (t > hold) {
        const double k = (t - hold) / r;
        if (k >= 1) return 0;
        v *= 1 - k;
    }
    return static_cast<float>(v);
}

// The coefficient is the share of the gap to the input closed per sample: a cutoff of 2600 Hz
// gives about 0.52. Low and High both advance the same state, so call one of them once per sample,
// in order.
struct OnePole {  // low pass; high pass as input minus low
    float a, y = 0;
    explicit OnePole(double cutoff) : a(static_cast<float>(1 - std::exp(-2 * kPi * cutoff / kRate))) {}
    float Low(float x) { return y += a * (x - y); }
    float High(float x) { return x - Low(x); }
};

struct BandPass {  // state-variable filter
    float low = 0, band = 0;
    float Step(float x, double cutoff, double q) {
        // The cutoff is capped at a sixth of the rate (3675 Hz), where f reaches 2 * sin(30
        // degrees) = 1. This filter form becomes unstable when f grows too large. The damping is
        // 1/q, so q must not be zero.
        const float f = static_cast<float>(2 * std::sin(kPi * std::min(cutoff, kRate / 6.0) / kRate));
        const float high = x - low - static_cast<float>(1 / q) * band;
        band += f * high;
        low += f * band;
        return band;
    }
};

// Adds a voice to a ring buffer at a start sample (wrapping around its end).
template <class F>
void AddRing(Buffer& out, long start, long length, F voice) {
    const long n = static_cast<long>(out.size());
    // The double remainder keeps the index in range even for a negative position, and a voice
    // longer than the ring laps it. The ring must not be empty. The voice is called once per
    // sample in rising time, which the drum voices with their own noise and filter state rely on.
    for (long i = 0; i < length; ++i) out[((start + i) % n + n) % n] += voice(static_cast<double>(i) / kRate);
}

void Normalise(Buffer& b, float peak) {
    float m = 0;
    for (float v : b) m = std::max(m, std::fabs(v));
    // A silent or empty buffer is left alone, as there is no peak to divide by. Otherwise the gain
    // may raise the level as well as lower it.
    if (m <= 0) return;
    for (float& v : b) v *= peak / m;
}

bool WriteWav(const std::filesystem::path& path, const Buffer& b) {
    std::filesystem::create_directories(path.parent_path());
    std::vector<int16_t> pcm(b.size());
    // The clamp comes before the conversion, because a value beyond full scale would not fit in 16
    // bits.
    for (size_t i = 0; i < b.size(); ++i) pcm[i] = static_cast<int16_t>(std::lround(std::clamp(b[i], -1.0f, 1.0f) * 32767));
    const uint32_t dataBytes = static_cast<uint32_t>(pcm.size() * 2);
    std::string h;
    // Header numbers are put together byte by byte, lowest first, as WAV requires whatever the
    // machine's byte order. The samples below are written as they lie in memory, so they need a
    // little-endian machine.
    auto u32 = [&](uint32_t v) { for (int k = 0; k < 4; ++k) h += static_cast<char>(v >> (8 * k) & 0xFF); };
    auto u16 = [&](uint16_t v) { h += static_cast<char>(v & 0xFF); h += static_cast<char>(v >> 8); };
    // The RIFF size leaves out its own first 8 bytes: 36 more header bytes plus the data. The
    // format fields are PCM, one channel, the rate, bytes per second, 2 bytes per frame and 16
    // bits.
    h += "RIFF"; u32(36 + dataBytes); h += "WAVEfmt "; u32(16); u16(1); u16(1); u32(kRate); u32(kRate * 2); u16(2); u16(16);
    h += "data"; u32(dataBytes);
    const std::filesystem::path temp = path.string() + ".part";
    {
        // The data goes to a side file, and the inner block closes it before the rename. When the
        // check fails, the function returns before the rename and a file already at the final path
        // is untouched.
        std::ofstream f(temp, std::ios::binary);
        f.write(h.data(), static_cast<std::streamsize>(h.size()));
        f.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(dataBytes));
        if (!f) return false;
    }
    std::filesystem::rename(temp, path);
    return true;
}

// ------------------------------------------------------------------ instruments

float Bell(double t, double f, double decay) {  // FM bell / electric piano
    // The modulation fades faster than the note, so the strike is bright and the tail nearly a
    // pure sine. The modulator's ratio of 3.5 gives partials off the harmonic series, hence the
    // metallic ring. There is no attack here; callers add their own.
    const double index = 2.2 * std::exp(-t * 6);
    const float mod = Look(T().sine, f * 3.5 * t) * static_cast<float>(index);
    return Look(T().sine, f * t + mod / (2 * kPi)) * static_cast<float>(std::exp(-t * decay));
}

float Keys(double t, double f, double hold) {  // soft electric piano for chords and melody
    const double index = 1.4 * std::exp(-t * 4);
    const float mod = Look(T().sine, f * t) * static_cast<float>(index);
    // The modulation depth is in radians while Look counts cycles, so it is divided by 2 pi. The
    // modulator runs at the note's own frequency, which keeps the partials harmonic, unlike in
    // Bell.
    const float body = Look(T().sine, f * t + mod / (2 * kPi));
    return body * Adsr(t, hold, 0.005, 0.6, 0.35, 0.25) * static_cast<float>(std::exp(-t * 0.8));
}

float Pad(double t, double f, double hold) {
    // Three copies detuned by 0.4 percent drift against each other and give a slow shimmer. The
    // phase offsets of 0.3 and 0.6 keep them from starting in step.
    const float v = Look(T().soft, f * t) + Look(T().soft, f * 1.004 * t + 0.3) + Look(T().soft, f * 0.996 * t + 0.6);
    return v / 3 * Adsr(t, hold, 0.6, 0.5, 0.8, 0.9);
}

float Bass(double t, double f, double hold) {
    const float v = Look(T().sine, f * t) + 0.3f * Look(T().sine, 2 * f * t) + 0.12f * Look(T().soft, f * t);
    return v * Adsr(t, hold, 0.008, 0.25, 0.6, 0.12);
}

float Kick(double t) {
    const double f = 45 + 75 * std::exp(-t * 30);
    // The integral of a frequency that falls from 120 to 45 Hz. Multiplying the falling frequency
    // by t would give another pitch curve, as the phase has to add up the frequency over time.
    const double phase = 45 * t + 75 * (1 - std::exp(-t * 30)) / 30;
    (void)f;
    return Look(T().sine, phase) * static_cast<float>(std::exp(-t * 9));
}

// ------------------------------------------------------------------ music

struct Song {
    // The beat length, and through it every note position and the size of the ring, derives from
    // this, so it must be above zero.
    double bpm;
    int root;                              // MIDI note of the key
    bool minor;
    // Must not be empty, since bars pick their chord by remainder. Degrees above 6 reach into the
    // next octave.
    std::vector<std::array<int, 3>> chords;  // per bar: scale degrees of the triad, 0-based
    int bars;
    uint64_t seed;
    // Delay of off-beat eighths, in beats: 0.06 at 84 bpm is about 43 milliseconds.
    double swing;
    float drums;   // loudness of the kit
    float keysOrBell;  // 0 = keys play the melody, 1 = bell
};

int ScaleNote(const Song& s, int degree) {
    static constexpr int kMajor[7] = {0, 2, 4, 5, 7, 9, 11};
    static constexpr int kMinor[7] = {0, 2, 3, 5, 7, 8, 10};
    // Division rounded down, so negative degrees fall into the octave below. Degree -3 gives
    // octave -1 and scale step 4; in a major key on 60 that is 60 - 12 + 7 = 55.
    const int octave = degree >= 0 ? degree / 7 : (degree - 6) / 7;
    const int d = degree - octave * 7;
    return s.root + 12 * octave + (s.minor ? kMinor[d] : kMajor[d]);
}

Buffer Render(const Song& s) {
    const double beat = 60.0 / s.bpm;
    // The bar is rounded to whole samples first and the total is a multiple of it, so bars cannot
    // drift from the ring's length. At 96 bpm a bar is 55125 samples, and 16 bars last 40 seconds.
    const long barSamples = std::lround(4 * beat * kRate);
    const long total = barSamples * s.bars;
    Buffer pad(total), keys(total), bass(total), drums(total), lead(total);
    // Feeds the melody alone. The drums seed their own generators, so changing them leaves the
    // tune as it is.
    Rng rng(s.seed);
    auto at = [&](int bar, double beats) {
        double b = beats;
        // Swing: every off-beat eighth comes late.
        const double frac = b - std::floor(b);
        // Only positions halfway between beats move. With a swing of 0.06, beat 1.5 sounds at 1.56
        // while beat 2 stays in place.
        if (std::fabs(frac - 0.5) < 1e-6) b += s.swing;
        return bar * barSamples + std::lround(b * beat * kRate);
    };

    // Melody: four-bar phrases in the form A A' B A, chord tones on strong beats.
    static const std::vector<std::vector<std::pair<double, double>>> kRhythms = {
        {{0, 1}, {1, 0.5}, {1.5, 0.5}, {2, 1.5}, {3.5, 0.5}},
        {{0, 0.5}, {0.5, 0.5}, {1, 1}, {2.5, 0.5}, {3, 1}},
        {{0, 1.5}, {1.5, 0.5}, {2, 0.5}, {2.5, 0.5}, {3, 1}},
        {{0, 2}, {2, 1}, {3, 1}},
    };
    struct Note { int bar; double beat, length; int degree; };
    std::vector<std::vector<Note>> phrases;
    auto makePhrase = [&](int firstBar) {
        std::vector<Note> notes;
        // Starts on a random tone of the first chord, an octave above the pad's voicing. Note
        // degrees here count from the key's root, so 7 is the root one octave up.
        int degree = 7 + s.chords[firstBar % s.chords.size()][rng.Below(3)];
        for (int b = 0; b < 4; ++b) {
            const auto& chord = s.chords[(firstBar + b) % s.chords.size()];
            const auto& rhythm = kRhythms[rng.Below(static_cast<int>(kRhythms.size()))];
            for (size_t k = 0; k < rhythm.size(); ++k) {
                const auto [start, len] = rhythm[k];
                if (b == 3 && start >= 2) break;  // breathe at the phrase's end
                // True for notes starting on beat 0 or 2. These snap to the chord, and the others
                // walk by step in between.
                const bool strong = std::fmod(start, 2.0) == 0;
                if (strong) {
                    // The nearest chord tone around the previous note.
                    int best = degree, dist = 99;
                    for (int c : chord)
                        for (int oct : {7, 14}) {
                            const int cand = c + oct;
                            // A tie keeps the candidate found first. From degree 10 over the chord
                            // {0,2,4}, both 9 and 11 are one step away and 9 wins.
                            if (std::abs(cand - degree) < dist) dist = std::abs(cand - degree), best = cand;
                        }
                    degree = best;
                } else {
                    // Up or down with equal chance, by one step two times in three and by two
                    // steps otherwise.
                    degree += rng.Below(2) ? (rng.Below(3) ? 1 : 2) : -(rng.Below(3) ? 1 : 2);
                }
                // Keeps the walk in a singable range: in the first song, degrees 5 to 16 are MIDI
                // notes 69 to 88.
                degree = std::clamp(degree, 5, 16);
                notes.push_back({b, start, len, degree});
            }
        }
        return notes;
    };
    // Both phrases draw from the same generator, so their order matters: swapping them changes
    // both tunes. The arguments are the bars whose chords each phrase is fitted to.
    const std::vector<Note> a = makePhrase(0), b = makePhrase(8);
    std::vector<Note> a2 = a;
    // A' differs from A in its last note alone, which goes to the root of the fourth bar's chord.
    if (!a2.empty()) a2.back().degree = 7 + s.chords[3 % s.chords.size()][0];

    // The layers enter in turn: pad and a single bass note in bars 0 and 1, keys, drums and the
    // full bass from bar 2, melody from bar 4. Each pass of the loop thins out and builds up
    // again.
    for (int bar = 0; bar < s.bars; ++bar) {
        const auto& chord = s.chords[bar % s.chords.size()];
        const int section = (bar / 4) % 4;  // A A' B A
        const bool intro = bar < 2;
        const double barLen = 4 * beat;
        // Pad: the whole bar, voiced around the key's root.
        for (int c : chord) {
            const double f = Midi(ScaleNote(s, c) + 0);
            // The voice is 1.2 seconds longer than the bar, while its release ends 0.8 seconds
            // after it, so chords overlap and the envelope is never cut short. The last bar's tail
            // wraps into bar 0.
            AddRing(pad, at(bar, 0), std::lround((barLen + 1.2) * kRate), [&](double t) { return Pad(t, f, barLen - 0.1) * 0.16f; });
        }
        // Keys: chord stabs on 1 and the "and" of 2.
        if (!intro)
            for (double when : {0.0, 1.5, 2.5}) {
                for (int c : chord) {
                    const double f = Midi(ScaleNote(s, c + 7));
                    AddRing(keys, at(bar, when), std::lround(1.2 * kRate), [&](double t) { return Keys(t, f, 0.35) * 0.09f; });
                }
            }
        // Bass: root on 1 and 3, a passing fifth on 4.
        const int rootDeg = chord[0] - 7;
        for (auto [when, deg, len] : {std::tuple{0.0, rootDeg, 1.4}, std::tuple{2.0, rootDeg, 0.9}, std::tuple{3.0, rootDeg + 4, 0.8}}) {
            if (intro && when > 0) continue;
            const double f = Midi(ScaleNote(s, deg));
            // The hold is len in beats but the rendered length is len + 0.2 in seconds. That
            // covers the 0.12 second release at 60 bpm or faster; a much slower song would need a
            // longer voice.
            AddRing(bass, at(bar, when), std::lround((len + 0.2) * kRate), [&](double t) { return Bass(t, f, len * beat) * 0.42f; });
        }
        // Drums: kick, soft snare, hats.
        if (!intro) {
            for (double when : {0.0, 2.0, 2.5}) AddRing(drums, at(bar, when), std::lround(0.4 * kRate), [&](double t) { return Kick(t) * 0.7f; });
            for (double when : {1.0, 3.0}) {
                // Seeded from the song, bar and beat, so each hit has its own noise yet comes out
                // the same on every run.
                Rng n(s.seed + bar * 7 + static_cast<int>(when));
                OnePole lp(3500);
                AddRing(drums, at(bar, when), std::lround(0.25 * kRate), [&](double t) {
                    const float noise = lp.Low(n.Noise());
                    const float tone = Look(T().sine, 185 * t);
                    return (noise * 0.5f + tone * 0.3f) * static_cast<float>(std::exp(-t * 18)) * 0.5f;
                });
            }
            for (int e = 0; e < 8; ++e) {
                Rng n(s.seed * 31 + bar * 8 + e);
                OnePole hp(6000);
                const float accent = e % 2 ? 0.6f : 1.0f;
                AddRing(drums, at(bar, e * 0.5), std::lround(0.06 * kRate), [&](double t) {
                    return hp.High(n.Noise()) * static_cast<float>(std::exp(-t * 60)) * 0.18f * accent;
                });
            }
        }
        // Melody from the phrase of this section.
        if (bar >= 4) {
            // Sections 0 and 3 both play A. As the melody waits for bar 4, a 16-bar song is heard
            // as A' B A.
            const std::vector<Note>& phrase = section == 1 ? a2 : section == 2 ? b : a;
            for (const Note& n : phrase) {
                if (n.bar != bar % 4) continue;
                const double f = Midi(ScaleNote(s, n.degree));
                const double hold = n.length * beat * 0.9;
                AddRing(lead, at(bar, n.beat), std::lround((hold + 1.5) * kRate), [&](double t) {
                    const float bell = Bell(t, f, 2.5) * Adsr(t, hold, 0.003, 0.1, 1, 0.4);
                    const float key = Keys(t, f, hold);
                    return (bell * s.keysOrBell + key * (1 - s.keysOrBell)) * 0.2f;
                });
            }
        }
    }

    // Warm the keys and the lead with a low pass, then mix with a wrapped echo on the lead.
    // The filters start from the state the end of the piece leaves, so the loop point is smooth.
    OnePole warm(2600), warmLead(3200);
    Buffer mix(total);
    // Must run before the next two loops, which overwrite these buffers with filtered samples. It
    // feeds in the last half second, far longer than the filters remember, and needs a piece at
    // least that long.
    for (long i = total - kRate / 2; i < total; ++i) warm.Low(keys[i]), warmLead.Low(lead[i]);
    for (long i = 0; i < total; ++i) keys[i] = warm.Low(keys[i]);
    for (long i = 0; i < total; ++i) lead[i] = warmLead.Low(lead[i]);
    const long delay = std::lround(0.75 * beat * kRate);
    for (long i = 0; i < total; ++i) {
        float echo = 0, k = 0.32f;
        // Four echoes, three quarters of a beat apart, at 0.32, 0.144, 0.065 and 0.029. They read
        // the lead and not the mix, so nothing feeds back, and the remainder brings the end's
        // echoes round to the start.
        for (int tap = 1; tap <= 4; ++tap, k *= 0.45f) echo += k * lead[((i - tap * delay) % total + total) % total];
        mix[i] = pad[i] + keys[i] + bass[i] + drums[i] * s.drums + lead[i] + echo;
    }
    for (float& v : mix) v = std::tanh(v * 0.75f);  // a soft ceiling for the rare peaks
    // Comes after the tanh, which changes the peak, so that each track ends up with the same
    // maximum of 0.8.
    Normalise(mix, 0.8f);
    return mix;
}

// ------------------------------------------------------------------ effects

Buffer Effect(double seconds) { return Buffer(static_cast<size_t>(seconds * kRate)); }

// A burst of noise through a band-pass that sweeps from 500 to 2700 Hz, with a quiet rising tone
// below it. The squared sine envelope is zero at both ends.
Buffer Window() {
    Buffer b = Effect(0.35);
    Rng rng(11);
    BandPass bp;
    for (size_t i = 0; i < b.size(); ++i) {
        const double t = static_cast<double>(i) / kRate, k = t / 0.35;
        const float env = static_cast<float>(std::sin(kPi * k) * std::sin(kPi * k));
        const float whoosh = bp.Step(rng.Noise(), 500 + 2200 * k, 2.5);
        const float tone = Look(T().sine, (300 + 500 * k) * t) * 0.25f;
        b[i] = (whoosh * 0.9f + tone) * env;
    }
    Normalise(b, 0.6f);
    return b;
}

// Each note rings on to the end of the buffer and later ones are added on top. Nothing wraps as in
// the music, so a note starting past the end is not heard.
Buffer Chime(std::initializer_list<std::pair<double, int>> notes, double seconds, float peak) {
    Buffer b = Effect(seconds);
    for (auto [when, note] : notes) {
        const double f = Midi(note);
        const long start = std::lround(when * kRate);
        for (long i = start; i < static_cast<long>(b.size()); ++i) {
            const double t = static_cast<double>(i - start) / kRate;
            // The 4 millisecond ramp gives Bell the attack it lacks. The plain sine an octave up
            // dies away faster and brightens the strike.
            b[i] += Bell(t, f, 5) * std::min(1.0f, static_cast<float>(t / 0.004)) + Look(T().sine, 2 * f * t) * 0.15f * static_cast<float>(std::exp(-t * 9));
        }
    }
    Normalise(b, peak);
    return b;
}

Buffer Wrong() {
    Buffer b = Effect(0.5);
    OnePole lp(1400);
    // The two notes overlap by 0.07 seconds: the first fades out at 0.24 and the second starts at
    // 0.17. The second's release would last until 0.53, past the buffer, and the edge fade in main
    // brings it to silence.
    for (auto [when, note, len] : {std::tuple{0.0, 52, 0.18}, std::tuple{0.17, 47, 0.3}}) {
        const double f = Midi(note);
        const long start = std::lround(when * kRate);
        for (long i = start; i < static_cast<long>(b.size()); ++i) {
            const double t = static_cast<double>(i - start) / kRate;
            b[i] += (Look(T().reed, f * t) + Look(T().reed, f * 1.01 * t)) * 0.5f * Adsr(t, len, 0.005, 0.05, 0.8, 0.06);
        }
    }
    for (float& v : b) v = lp.Low(v);
    Normalise(b, 0.55f);
    return b;
}

Buffer Coin() {
    Buffer b = Effect(0.42);
    for (auto [when, note, len] : {std::tuple{0.0, 83, 0.07}, std::tuple{0.07, 88, 0.3}}) {
        const double f = Midi(note);
        const long start = std::lround(when * kRate);
        for (long i = start; i < static_cast<long>(b.size()); ++i) {
            const double t = static_cast<double>(i - start) / kRate;
            // The short note is released in 4 milliseconds to make way for the next. The long one
            // takes 50, which ends exactly at the buffer's 0.42 seconds.
            b[i] += Look(T().reed, f * t) * 0.5f * Adsr(t, len, 0.002, 0.02, 0.7, len > 0.1 ? 0.05 : 0.004) * static_cast<float>(std::exp(-t * 4));
        }
    }
    OnePole lp(5000);
    for (float& v : b) v = lp.Low(v);
    Normalise(b, 0.5f);
    return b;
}

Buffer Typing() {
    Buffer b = Effect(0.5);
    Rng rng(5);
    const double hits[] = {0.0, 0.09, 0.16, 0.27, 0.35, 0.43};
    for (double when : hits) {
        // Up to 10 milliseconds of random delay keeps the keystrokes from sounding mechanical.
        // Delay, pitch and noise share one generator, so altering one click changes the ones after
        // it.
        const long start = std::lround((when + rng.Uniform() * 0.01) * kRate);
        const double pitch = 1800 + rng.Uniform() * 900;
        OnePole hp(1500);
        for (long i = start; i < std::min<long>(start + std::lround(0.04 * kRate), static_cast<long>(b.size())); ++i) {
            const double t = static_cast<double>(i - start) / kRate;
            const float click = hp.High(rng.Noise()) * static_cast<float>(std::exp(-t * 160));
            const float body = Look(T().sine, pitch * t) * static_cast<float>(std::exp(-t * 120)) * 0.4f;
            b[i] += click + body;
        }
    }
    Normalise(b, 0.45f);
    return b;
}

Buffer Knock() {
    Buffer b = Effect(0.38);
    Rng rng(3);
    for (double when : {0.0, 0.13}) {
        const long start = std::lround(when * kRate);
        OnePole lp(900);
        for (long i = start; i < static_cast<long>(b.size()); ++i) {
            const double t = static_cast<double>(i - start) / kRate;
            // The pitch drops from 210 towards 150 Hz, giving a wooden thud, while the low-passed
            // noise adds the contact.
            const double f = 150 + 60 * std::exp(-t * 40);
            b[i] += Look(T().sine, f * t) * static_cast<float>(std::exp(-t * 22)) + lp.Low(rng.Noise()) * static_cast<float>(std::exp(-t * 50)) * 0.6f;
        }
    }
    Normalise(b, 0.6f);
    return b;
}

Buffer Opening() {
    Buffer b = Chime({{0.0, 72}, {0.09, 76}, {0.18, 79}, {0.27, 84}, {0.36, 88}}, 1.3, 1.0f);
    Rng rng(9);
    OnePole hp(5000);
    for (size_t i = 0; i < b.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const float shimmer = hp.High(rng.Noise()) * static_cast<float>(std::sin(kPi * std::min(1.0, t / 1.3))) * 0.12f;
        // The shimmer swells and fades over the effect's 1.3 seconds and flutters 14 times a
        // second between silence and full level.
        b[i] = b[i] * 0.8f + shimmer * static_cast<float>(0.5 + 0.5 * std::sin(2 * kPi * 14 * t));
    }
    // Fade out so the last sample is silence.
    for (size_t i = 0; i < b.size(); ++i) b[i] *= static_cast<float>(std::min(1.0, (b.size() - i) / (0.2 * kRate)));
    Normalise(b, 0.6f);
    return b;
}
}  // namespace

int main(int argc, char** argv) {
    // Exit codes: 2 for wrong usage, 1 when a file could not be written, 0 otherwise.
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora_synth OUTPUT_DIR\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    bool ok = true;
    // Takes the buffer by value because the fades change it. A failed write is reported and
    // remembered, and the remaining files are still attempted.
    auto write = [&](const std::string& name, Buffer b) {
        // Effects start and end at silence: no click at either edge.
        if (name.rfind("audio/", 0) == 0) {
            // About 5 milliseconds (110 samples), but at most a quarter of the buffer, so the two
            // fades cannot overlap and an empty buffer is skipped. Music gets no fade, as that
            // would leave a dip at the loop point.
            const size_t edge = std::min(b.size() / 4, static_cast<size_t>(kRate / 200));
            for (size_t i = 0; i < edge; ++i) {
                const float k = static_cast<float>(i) / static_cast<float>(edge);
                b[i] *= k;
                b[b.size() - 1 - i] *= k;
            }
        }
        if (!WriteWav(out / name, b)) {
            std::fprintf(stderr, "velmora_synth: cannot write %s\n", (out / name).string().c_str());
            ok = false;
        }
    };
    write("audio/window.wav", Window());
    write("audio/verdict_right.wav", Chime({{0.0, 76}, {0.1, 81}}, 0.6, 0.55f));
    write("audio/verdict_wrong.wav", Wrong());
    write("audio/coin.wav", Coin());
    write("audio/typing.wav", Typing());
    write("audio/daily_closed.wav", Knock());
    write("audio/daily_opening.wav", Opening());

    // Degrees are 0-based in the key: I = {0,2,4}, V = {4,6,8}, vi = {5,7,9}, IV = {3,5,7}.
    const Song first{96, 60, false, {{0, 2, 4}, {4, 6, 8}, {5, 7, 9}, {3, 5, 7}}, 16, 1, 0.0, 0.8f, 0.0f};
    const Song second{84, 57, true, {{0, 2, 4}, {5, 7, 9}, {2, 4, 6}, {6, 8, 10}}, 16, 2, 0.06, 0.6f, 1.0f};
    // With 24 bars the section count runs past one A A' B A round, so the melody is heard as A' B
    // A A A' over about 53 seconds.
    const Song third{108, 62, false, {{0, 2, 4}, {5, 7, 9}, {3, 5, 7}, {4, 6, 8}}, 24, 3, 0.03, 0.9f, 0.5f};
    write("music/track1.wav", Render(first));
    write("music/track2.wav", Render(second));
    write("music/track3.wav", Render(third));
    return ok ? 0 : 1;
}
