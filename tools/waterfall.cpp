// SPDX-License-Identifier: MIT
#include "waterfall.h"

#include <kiss_fft.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <sstream>

#include "pixel_font.h"
#include "units.h"

namespace tolvane::cli {
namespace {

constexpr double kFrameSeconds = 0.064; // a frame's length: about a dit at 20 wpm
// Padding with zeros interpolates between bins and adds no resolution: that is still set by the
// window. At 8000 Hz a window of 512 samples in an FFT of 2048 gives columns of 3.9 Hz instead of
// 15.6.
constexpr std::size_t kPadding = 4;     // the FFT is this many frames long, for finer columns
constexpr int kMaxColumns = 2000;
constexpr std::size_t kIqColumns = 2048; // an I/Q band: its frame, one column a bin
// Must be even, since PushRow halves it exactly.
constexpr int kMaxRows = 2400;        // at this height rows are merged in pairs
constexpr double kRangeDb = 40;       // from the noise floor (black) to white
constexpr std::size_t kKeptText = 120; // of each signal's text: the start is what labels it
constexpr int kMargin = 3;
constexpr int kLineHeight = kGlyphHeight + 2;
constexpr int kMinTickPixels = 40; // between time marks

constexpr Rgb kScaleBackground{24, 24, 24};
constexpr Rgb kScaleText{200, 200, 200};
constexpr Rgb kLabelBackground{0, 0, 0};
constexpr Rgb kLabelText{255, 255, 255};

// Black through blue, cyan and yellow to white, as band displays colour
// rising power.
Rgb Colour(double level) {
    // The stops are a quarter of the range apart. Level 0.6 gives at = 2.4, so i = 2 and f = 0.4:
    // 40% of the way from cyan to yellow, {102, 206, 153}.
    static constexpr std::array<Rgb, 5> kStops = {{{0, 0, 0}, {0, 0, 160}, {0, 190, 255}, {255, 230, 0}, {255, 255, 255}}};
    const double at = std::clamp(level, 0.0, 1.0) * (kStops.size() - 1);
    // Level 1 would give i = 4, with no stop after it. Held at 3 it gives f = 1, which is the last
    // stop itself.
    const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(at), kStops.size() - 2);
    const double f = at - static_cast<double>(i);
    const auto mix = [f](uint8_t a, uint8_t b) { return static_cast<uint8_t>(std::lround(a + (b - a) * f)); };
    return {mix(kStops[i].r, kStops[i + 1].r), mix(kStops[i].g, kStops[i + 1].g), mix(kStops[i].b, kStops[i + 1].b)};
}

// The result doubles up from 4, so smaller requests still get 4; 512 stays 512 and 3072 becomes
// 4096.
std::size_t PowerOfTwoAtLeast(double n) {
    std::size_t size = 4;
    while (static_cast<double>(size) < n) {
        size *= 2;
    }
    return size;
}

// A word needs both a letter and a digit: "W1AW/4" passes, "CQ" and "599" do not. An empty word
// fails on `letter`, before front() is reached.
bool LooksLikeCall(const std::string &word) {
    bool letter = false;
    bool digit = false;
    for (const char c : word) {
        letter = letter || std::isupper(static_cast<unsigned char>(c));
        digit = digit || std::isdigit(static_cast<unsigned char>(c));
        if (!std::isupper(static_cast<unsigned char>(c)) && !std::isdigit(static_cast<unsigned char>(c)) && c != '/') {
            return false;
        }
    }
    return letter && digit && word.size() >= 3 && word.size() <= 12 && word.front() != '/';
}

constexpr std::size_t kMaxLabelWord = 12;

// The text as the pixel font draws it: a character beyond ASCII (UTF-8,
// several bytes) as one '?'.
std::string Drawable(const std::string &text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else if (byte >= 0xC0) {
            out += '?'; // a sequence's first byte; the rest (0x80-0xBF) go with it
        }
    }
    return out;
}

// What labels a signal: the first callsign it read, else its first word
// (cut to kMaxLabelWord).
std::string LabelWord(std::string text) {
    // Heard stops at exactly kKeptText bytes, so a text of that size may end inside a word.
    // Everything from the last space on is dropped; without a space nothing is left, and the
    // signal goes unlabelled.
    if (text.size() >= kKeptText) {
        text.erase(text.rfind(' ') == std::string::npos ? 0 : text.rfind(' ')); // the last word may be cut
    }
    std::istringstream words(text);
    std::string first;
    for (std::string word; words >> word;) {
        if (LooksLikeCall(word)) {
            return word;
        }
        if (first.empty() && word.find('*') == std::string::npos) {
            // Drawable comes before the cut, so that kMaxLabelWord counts drawn characters and no
            // UTF-8 sequence is split.
            first = Drawable(word).substr(0, kMaxLabelWord);
        }
    }
    return first;
}

// A step of 1, 2 or 5 times a power of ten, at least `least`.
double NiceStep(double least) {
    // The step never falls below 1, so the marks lie on whole hertz and whole seconds. A `least`
    // of 1.28 gives 2, and 130 gives 200.
    double step = 1;
    while (step < least) {
        for (const double m : {2.0, 2.5, 2.0}) { // 1, 2, 5, 10, 20, 50, ...
            step *= m;
            if (step >= least) {
                break;
            }
        }
    }
    return step;
}

std::string Clock(double seconds) {
    const long whole = std::lround(seconds);
    char text[24];
    // Minutes run on past the hour: 3725 seconds is "62:05". The left margin is sized for
    // "000:00".
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

struct PngSink {
    formats::OutputFile *file;
};

void WritePng(png_structp png, png_bytep data, png_size_t length) {
    auto *sink = static_cast<PngSink *>(png_get_io_ptr(png));
    if (!sink->file->Write(data, length)) {
        // png_error does not return: it goes through PngFailed back to the setjmp in EncodePng.
        png_error(png, "write failed");
    }
}

// Empty but needed: given a null flush function, libpng installs its own, which would take the
// PngSink for a FILE.
void FlushPng(png_structp) {}

// The caller says what failed, in its own words: libpng prints nothing.
[[noreturn]] void PngFailed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

// libpng reports a failure by jumping back to its setjmp: nothing with a
// destructor may live in this frame.
bool EncodePng(const Picture &picture, formats::OutputFile &file) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFailed, PngWarning);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Set before setjmp, like png and info, and not changed between there and a jump. A local
    // changed in between would have an indeterminate value in the failure branch.
    PngSink sink{&file};
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, WritePng, FlushPng);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y) {
        // Rows lie one after another without padding, three bytes a pixel. The index is widened to
        // size_t before multiplying, so it cannot overflow an int.
        png_write_row(png, &picture.pixels[static_cast<std::size_t>(y) * picture.width * 3]);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

int WaterfallLayout::X(double hz) const {
    // A column is centred on its frequency, hence rounding to the nearest, whereas Y takes the
    // floor because a row covers a span of time. Values outside the band land on the edge columns.
    return left + std::clamp(static_cast<int>(std::lround((hz - firstHz) / hzPerColumn)), 0, columns - 1);
}

int WaterfallLayout::Y(double seconds) const {
    // With no rows yet, rows - 1 would be -1, and std::clamp is undefined when its upper bound is
    // below the lower one.
    return top + std::clamp(static_cast<int>(std::floor(seconds / secondsPerRow)), 0, std::max(rows - 1, 0));
}

// Sets up an audio band, to be fed through Feed. The initialisers build on each other (hop_ and
// fft_ on window_, frame_ on fft_), so the class must declare these members in that order.
Waterfall::Waterfall(int32_t sampleRate, float lowHz, float highHz)
    : rate_(sampleRate), window_(PowerOfTwoAtLeast(sampleRate * kFrameSeconds)), hop_(window_ / 2),
      fft_([&] {
          std::size_t size = window_ * kPadding;
          // Halves the FFT until the band fits in kMaxColumns, but not below the window. For 0 to
          // 12000 Hz at 48000 Hz, 16384 gives 4096 columns and 8192 gives 2048, so it ends at 4096
          // with about 1024.
          while (size > window_ && (highHz - lowHz) / (static_cast<double>(sampleRate) / size) > kMaxColumns) {
              size /= 2;
          }
          return dsp::RealFftSettings{size};
      }()),
      taper_(window_), recent_(window_), sinceFrame_(hop_), frame_(fft_.size()) {
    const double binHz = static_cast<double>(sampleRate) / fft_.size();
    // Just the bins inside the band are kept, up to half the sample rate. With 3.90625 Hz bins,
    // 300 to 3000 Hz is bins 77 to 768: 692 columns, the first at 300.8 Hz.
    firstBin_ = static_cast<std::size_t>(std::ceil(lowHz / binHz));
    const auto lastBin = std::min(static_cast<std::size_t>(std::floor(highHz / binHz)), fft_.size() / 2);
    layout_.left = TextWidth("000:00") + 2 * kMargin;
    layout_.top = kLineHeight + kMargin;
    layout_.columns = static_cast<int>(lastBin - firstBin_ + 1);
    layout_.firstHz = firstBin_ * binHz;
    layout_.hzPerColumn = binHz;
    layout_.secondsPerRow = static_cast<double>(hop_) / sampleRate;
    for (std::size_t i = 0; i < window_; ++i) {
        taper_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * dsp::kPi * (i + 0.5) / window_)); // Hann
    }
    sum_.assign(static_cast<std::size_t>(layout_.columns), 0.0f);
}

struct Waterfall::IqFft {
    explicit IqFft(std::size_t size)
        : config(kiss_fft_alloc(static_cast<int>(size), 0, nullptr, nullptr)), in(size), out(size) {
        if (config == nullptr) {
            throw std::bad_alloc();
        }
    }
    ~IqFft() { kiss_fft_free(config); }
    // Not copyable, because two copies would free the same config.
    IqFft(const IqFft &) = delete;
    IqFft &operator=(const IqFft &) = delete;
    kiss_fft_cfg config;
    std::vector<kiss_fft_cpx> in;
    std::vector<kiss_fft_cpx> out;
    std::vector<float> power; // by column: the lowest frequency first
};

// Sets up an I/Q band, to be fed through FeedIq. The columns span the whole sample rate with
// centerHz in the middle. fft_ gets a token size here, since FrameIq transforms with iq_ instead.
Waterfall::Waterfall(int32_t sampleRate, double centerHz)
    : rate_(sampleRate), window_(std::min(PowerOfTwoAtLeast(sampleRate * kFrameSeconds), kIqColumns)),
      hop_(window_ / 2), fft_(dsp::RealFftSettings{4}), taper_(window_), sinceFrame_(hop_),
      iq_(std::make_unique<IqFft>(window_)), recentIq_(window_) {
    iq_->power.resize(window_);
    // Rows as long as an audio band's, of as many frames as that takes.
    framesPerRow_ = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(sampleRate * kFrameSeconds / 2 / hop_)));
    layout_.left = TextWidth("000:00") + 2 * kMargin;
    layout_.top = kLineHeight + kMargin;
    layout_.columns = static_cast<int>(window_);
    layout_.hzPerColumn = static_cast<double>(sampleRate) / window_;
    layout_.firstHz = centerHz - sampleRate / 2.0;
    layout_.secondsPerRow = static_cast<double>(framesPerRow_ * hop_) / sampleRate;
    for (std::size_t i = 0; i < window_; ++i) {
        taper_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * dsp::kPi * (i + 0.5) / window_)); // Hann
    }
    sum_.assign(window_, 0.0f);
}

// Defined here, where IqFft is complete, because destroying iq_ needs the whole type.
Waterfall::~Waterfall() = default;

// Takes blocks of any size: the counters carry over between calls. A frame is made once a full
// window has been fed and then every hop_ samples, so neighbouring frames overlap by half. Frame
// adds its power to the row being summed.
void Waterfall::Feed(const float *samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        recent_.Push(samples[i]);
        ++sinceFrame_;
        ++fed_;
        if (fed_ >= window_ && sinceFrame_ >= hop_) {
            Frame();
            sinceFrame_ = 0;
        }
    }
}

// `count` is in I/Q pairs, so 2 * count floats are read. Call it just on an object built with
// centerHz: in the audio one iq_ is null and FrameIq would dereference it.
void Waterfall::FeedIq(const float *pairs, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        recentIq_.Push({pairs[2 * i], pairs[2 * i + 1]});
        ++sinceFrame_;
        ++fed_;
        if (fed_ >= window_ && sinceFrame_ >= hop_) {
            FrameIq();
            sinceFrame_ = 0;
        }
    }
}

void Waterfall::FrameIq() {
    for (std::size_t i = 0; i < window_; ++i) {
        const std::complex<float> value = recentIq_.Newest(window_ - 1 - i) * taper_[i];
        iq_->in[i] = {value.real(), value.imag()};
    }
    kiss_fft(iq_->config, iq_->in.data(), iq_->out.data());
    // Bin 0 is the centre; the upper half of the bins lies below it.
    for (std::size_t k = 0; k < window_; ++k) {
        // With 2048 bins, column 0 takes bin 1024 (half the sample rate below the centre), column
        // 1024 takes bin 0 and column 2047 takes bin 1023.
        const kiss_fft_cpx &bin = iq_->out[(k + window_ / 2) % window_];
        iq_->power[k] = bin.r * bin.r + bin.i * bin.i;
    }
    AddFrame(iq_->power.data());
}

void Waterfall::Frame() {
    for (std::size_t i = 0; i < window_; ++i) {
        // Fills the first window_ entries alone; the rest of frame_ is the padding.
        frame_[i] = recent_.Newest(window_ - 1 - i) * taper_[i];
    }
    fft_.Process(frame_.data(), frame_.size(), power_);
    AddFrame(power_.data() + firstBin_);
}

// `bandPower` must hold one value per column, lowest frequency first. Frames that have not yet
// filled a row stay in sum_ and do not appear in the picture.
void Waterfall::AddFrame(const float *bandPower) {
    for (std::size_t c = 0; c < sum_.size(); ++c) {
        sum_[c] += bandPower[c];
    }
    if (++summed_ == framesPerRow_) {
        PushRow();
    }
}

void Waterfall::PushRow() {
    for (float &value : sum_) {
        // The mean is taken of power, not of decibels; Write converts later. That lets rows be
        // merged by plain averaging.
        rows_.push_back(value / static_cast<float>(summed_));
        value = 0;
    }
    summed_ = 0;
    if (++layout_.rows < kMaxRows) {
        return;
    }
    // Too tall: each two rows become one, and rows from now on cover twice the time.
    const auto columns = static_cast<std::size_t>(layout_.columns);
    // Works in place: row r is written from rows 2r and 2r + 1, which no earlier step has
    // overwritten. With rows of 0.032 s, the first merge comes after 2400 rows, about 77 s, and
    // leaves 1200 of 0.064 s.
    for (std::size_t row = 0; row < static_cast<std::size_t>(kMaxRows / 2); ++row) {
        for (std::size_t c = 0; c < columns; ++c) {
            rows_[row * columns + c] = (rows_[2 * row * columns + c] + rows_[(2 * row + 1) * columns + c]) / 2;
        }
    }
    rows_.resize(kMaxRows / 2 * columns);
    layout_.rows = kMaxRows / 2;
    // summed_ is 0 at this point, so the next row starts afresh at the doubled length and all rows
    // cover equal time.
    framesPerRow_ *= 2;
    layout_.secondsPerRow *= 2;
}

void Waterfall::Heard(int32_t id, double hz, double wpm, std::string_view text) {
    const auto [it, first] = signals_.try_emplace(id);
    Signal &signal = it->second;
    if (first) {
        // The time is how much has been fed when the signal is first reported, so samples must be
        // fed before the text decoded from them is passed in.
        signal.since = static_cast<double>(fed_) / rate_;
    }
    signal.hz = hz;
    signal.wpm = wpm;
    // Frequency and speed follow the latest call, while text piles up to kKeptText bytes. The
    // inner min keeps the unsigned difference from wrapping; once full, an empty piece is
    // appended.
    signal.text.append(text.substr(0, kKeptText - std::min(kKeptText, signal.text.size())));
}

WaterfallLayout Waterfall::Layout() const { return layout_; }

std::vector<WaterfallLabel> Waterfall::Labels() const {
    std::vector<const Signal *> order;
    for (const auto &[id, signal] : signals_) {
        order.push_back(&signal);
    }
    // Earlier signals are placed first and keep their spot; later ones give way to them. The
    // pointers refer into signals_, which does not change here.
    std::stable_sort(order.begin(), order.end(), [](const Signal *a, const Signal *b) { return a->since < b->since; });
    const WaterfallLayout &l = layout_;
    std::vector<WaterfallLabel> labels;
    const auto covers = [&](int x, int y, int width) {
        return std::any_of(labels.begin(), labels.end(), [&](const WaterfallLabel &other) {
            return x <= other.x + TextWidth(other.text) + 1 && other.x <= x + width + 1 && y < other.y + kLineHeight &&
                   other.y < y + kLineHeight;
        });
    };
    for (const Signal *signal : order) {
        std::string text = LabelWord(signal->text);
        if (text.empty()) {
            continue; // it read nothing: no station to name
        }
        if (signal->wpm > 0) {
            text += " " + std::to_string(std::lround(signal->wpm)) + " WPM";
        }
        WaterfallLabel label;
        label.traceX = l.X(signal->hz);
        label.text = text;
        const int width = TextWidth(text);
        label.x = label.traceX + kMargin;
        // A label that would run off the right edge goes to the left of its trace, but not into
        // the time scale.
        if (label.x + width >= l.width()) {
            label.x = std::max(l.left, label.traceX - kMargin - width);
        }
        const int lowest = std::max(l.top, l.height() - kLineHeight);
        label.y = std::min(l.Y(signal->since), lowest);
        // Moves down a line at a time until the place is free. When the bottom is reached the
        // label stays there, even if it overlaps another.
        while (covers(label.x, label.y, width) && label.y + kLineHeight <= lowest) {
            label.y += kLineHeight;
        }
        labels.push_back(label);
    }
    return labels;
}

bool Waterfall::Write(formats::OutputFile &file, std::string &error) const {
    const WaterfallLayout &l = layout_;
    Picture picture(l.width(), std::max(l.height(), l.top + 1));
    picture.Fill(0, 0, picture.width, picture.height, kScaleBackground);

    // The noise floor is the middle of the values: most of a band is noise.
    std::vector<float> decibels(rows_.size());
    // The lower limit of 1e-20 turns a power of zero into -200 dB rather than minus infinity.
    std::transform(rows_.begin(), rows_.end(), decibels.begin(),
                   [](float p) { return 10 * std::log10(std::max(p, 1e-20f)); });
    float floor = 0;
    if (!decibels.empty()) {
        // nth_element reorders what it is given, so it works on a copy: decibels must stay in row
        // and column order for the drawing below.
        std::vector<float> sorted = decibels;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        floor = sorted[sorted.size() / 2];
    }
    for (int row = 0; row < l.rows; ++row) {
        for (int c = 0; c < l.columns; ++c) {
            const float db = decibels[static_cast<std::size_t>(row) * l.columns + c];
            // The floor itself and all below it are black; 20 dB above it is level 0.5, cyan.
            picture.Set(l.left + c, l.top + row, Colour((db - floor) / kRangeDb));
        }
    }

    // The scales: frequency in Hz across the top, time down the left.
    const double highHz = l.firstHz + (l.columns - 1) * l.hzPerColumn;
    const bool khz = iq_ != nullptr; // an SDR's band is read in kHz
    const auto scaleText = [khz](double hz, double step) {
        char text[32];
        // Decimals follow the step, so that neighbouring marks read differently: 7030500 Hz is
        // "7030.5" at a step of 500 and "7030.50" at 50.
        std::snprintf(text, sizeof text, "%.*f", step >= 1000 ? 0 : step >= 100 ? 1 : 2, hz / 1000);
        return khz ? std::string(text) : std::to_string(std::lround(hz));
    };
    // The step is not known yet, so the width is measured with step 1, which gives the most
    // decimals and hence the longest text.
    const double hzStep = NiceStep((TextWidth(scaleText(highHz, 1)) + 4 * kMargin) * l.hzPerColumn);
    // Starts at the first multiple of the step inside the band: from 300.8 Hz with a step of 100,
    // at 400.
    for (double hz = std::ceil(l.firstHz / hzStep) * hzStep; hz <= highHz; hz += hzStep) {
        const std::string text = scaleText(hz, hzStep);
        const int x = l.X(hz);
        picture.Fill(x, l.top - kMargin, 1, kMargin, kScaleText);
        DrawText(picture, std::clamp(x - TextWidth(text) / 2, 0, picture.width - TextWidth(text)), 1, text, kScaleText);
    }
    const double seconds = l.rows * l.secondsPerRow;
    const double timeStep = NiceStep(kMinTickPixels * l.secondsPerRow);
    for (double t = 0; t < seconds; t += timeStep) {
        const int y = l.Y(t);
        picture.Fill(l.left - kMargin, y, kMargin, 1, kScaleText);
        DrawText(picture, 1, std::min(y, picture.height - kGlyphHeight), Clock(t), kScaleText);
    }

    for (const WaterfallLabel &label : Labels()) {
        picture.Fill(label.x - 1, label.y - 1, TextWidth(label.text) + 2, kLineHeight, kLabelBackground);
        DrawText(picture, label.x, label.y, label.text, kLabelText);
    }

    // Commit is reached just when the whole picture has been encoded. On failure the reason is
    // read before Abandon; an error code of 0 means the file reported nothing, so the encoder is
    // named.
    if (!EncodePng(picture, file) || !file.Commit()) {
        error = file.error() != 0 ? file.problem() : "the PNG encoder failed";
        file.Abandon();
        return false;
    }
    return true;
}

} // namespace tolvane::cli
