// SPDX-License-Identifier: MIT
// The picture of the band: its size for a band and a duration, each label
// beside its signal's trace, and a tone brighter than the noise around it.
#include "waterfall.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "iq_band.h"
#include "test_support.h"

namespace tolvane::cli {
namespace {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    int Brightness(int x, int y) const {
        const uint8_t *p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        return p[0] + p[1] + p[2];
    }
};

Image ReadPng(const std::string &path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Image out;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        ADD_FAILURE() << path << ": " << image.message;
        return out;
    }
    image.format = PNG_FORMAT_RGB;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    EXPECT_NE(png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr), 0) << image.message;
    return out;
}

// `seconds` of white noise, with a steady tone at each of `tones` Hz.
std::vector<float> Band(int rate, double seconds, const std::vector<double> &tones) {
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0, 0.02f);
    std::vector<float> samples(static_cast<std::size_t>(rate * seconds));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = noise(random);
        for (const double hz : tones) {
            samples[i] += 0.05f * static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(i) / rate));
        }
    }
    return samples;
}

bool Write(const Waterfall &waterfall, const std::string &path) {
    formats::OutputFile file;
    std::string error;
    if (!file.Open(path) || !waterfall.Write(file, error)) {
        ADD_FAILURE() << path << ": " << file.problem() << error;
        return false;
    }
    return true;
}

TEST(Waterfall, IsAsWideAsItsBandAndAsTallAsItsInput) {
    struct Case {
        int rate;
        float low, high;
        double seconds;
    };
    test::ScratchDir scratch;
    for (const Case &c : {Case{8000, 200, 3800, 10}, Case{48000, 500, 1500, 5}, Case{8000, 600, 900, 300}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " " + std::to_string(c.low) + "-" + std::to_string(c.high));
        Waterfall waterfall(c.rate, c.low, c.high);
        const std::vector<float> second = Band(c.rate, 1, {});
        for (int s = 0; s < c.seconds; ++s) {
            waterfall.Feed(second.data(), second.size());
        }
        const WaterfallLayout l = waterfall.Layout();
        // Across: the band, to a column; down: the input, to a row, and
        // never taller than a screenful or two, however long the input.
        EXPECT_NEAR(l.firstHz, c.low, l.hzPerColumn);
        EXPECT_NEAR(l.firstHz + l.columns * l.hzPerColumn, c.high, l.hzPerColumn);
        EXPECT_LE(l.hzPerColumn, 12);
        EXPECT_NEAR(l.rows * l.secondsPerRow, c.seconds, 2 * l.secondsPerRow + 0.1);
        EXPECT_LE(l.rows, 2400);
        EXPECT_LE(l.secondsPerRow, std::max(0.05, c.seconds / 1200));
        EXPECT_EQ(l.width(), l.left + l.columns);
        EXPECT_EQ(l.height(), l.top + l.rows);

        const std::string path = scratch.path() + "/band.png";
        ASSERT_TRUE(Write(waterfall, path));
        const Image image = ReadPng(path);
        EXPECT_EQ(image.width, l.width());
        EXPECT_EQ(image.height, l.height());
    }
}

TEST(Waterfall, LabelsEachTraceWithItsCallAndSpeedBesideItsFrequency) {
    constexpr int kRate = 8000;
    test::ScratchDir scratch;
    Waterfall waterfall(kRate, 200, 3800);
    const std::vector<float> band = Band(kRate, 8, {700, 1400, 2000, 2030});
    waterfall.Feed(band.data(), kRate); // a second before anything is heard
    waterfall.Heard(1, 700, 24.4, "CQ DE DL");
    waterfall.Heard(1, 700, 24.4, "1ABC DL1ABC K ");
    waterfall.Heard(2, 1400, 18, "TEST *E TEST ");
    waterfall.Heard(3, 2000, 30, "EA8/DL2XYZ/P ");
    waterfall.Heard(4, 2030, 30, "W1AW "); // as soon as 3, right beside it
    waterfall.Heard(5, 3000, 12, "");      // read nothing: no label
    waterfall.Heard(6, 2600, 20, "\xc3\x84\xc3\x84" "EEEEEEEEEEEEEEEEEE "); // ÄÄ and noise: one '?' each, cut short
    waterfall.Heard(7, 3750, 25, "K1ABC ");  // at the right edge: labelled on its left
    waterfall.Feed(band.data() + kRate, band.size() - kRate);

    const WaterfallLayout l = waterfall.Layout();
    const std::vector<WaterfallLabel> labels = waterfall.Labels();
    ASSERT_EQ(labels.size(), 6u);
    struct Expected {
        double hz;
        std::string text;
    };
    const Expected expected[] = {
        {700, "DL1ABC 24 WPM"}, {1400, "TEST 18 WPM"}, {2000, "EA8/DL2XYZ/P 30 WPM"}, {2030, "W1AW 30 WPM"},
        {2600, "??EEEEEEEEEE 20 WPM"}};
    EXPECT_EQ(labels[5].text, "K1ABC 25 WPM");
    EXPECT_LT(labels[5].x + 6 * 12, labels[5].traceX);
    EXPECT_GE(labels[5].x + 6 * 12, labels[5].traceX - 4);
    for (std::size_t i = 0; i + 1 < labels.size(); ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(labels[i].text, expected[i].text);
        EXPECT_EQ(labels[i].traceX, l.left + std::lround((expected[i].hz - l.firstHz) / l.hzPerColumn));
        EXPECT_GT(labels[i].x, labels[i].traceX); // just right of the trace
        EXPECT_LE(labels[i].x, labels[i].traceX + 4);
        EXPECT_GE(labels[i].y, l.Y(1));
    }
    EXPECT_EQ(labels[0].y, l.Y(1)); // where the signal was first heard
    // The two close ones do not cover each other: the later one moves down.
    EXPECT_EQ(labels[2].y, l.Y(1));
    EXPECT_GE(labels[3].y, labels[2].y + 9);

    const std::string path = scratch.path() + "/band.png";
    ASSERT_TRUE(Write(waterfall, path));
    const Image image = ReadPng(path);
    ASSERT_EQ(image.height, l.height());
    // Below the labels: each tone's column against the noise 60 to 100 Hz
    // either side of it (past the window's own spread).
    const int row = l.Y(6);
    for (const double hz : {700.0, 1400.0}) {
        SCOPED_TRACE(hz);
        const int x = l.X(hz);
        std::vector<int> around;
        for (int dx = 15; dx <= 25; ++dx) {
            around.push_back(image.Brightness(x - dx, row));
            around.push_back(image.Brightness(x + dx, row));
        }
        std::sort(around.begin(), around.end());
        EXPECT_GT(image.Brightness(x, row), around.back() + 150) << "noise up to " << around.back();
    }
    // The label is drawn: light text on its dark box.
    int lit = 0;
    for (int y = labels[0].y; y < labels[0].y + 7; ++y) {
        for (int x = labels[0].x; x < labels[0].x + 6 * 13; ++x) {
            lit += image.Brightness(x, y) == 3 * 255 ? 1 : 0;
        }
    }
    EXPECT_GT(lit, 100);
}

// A software-defined radio's band: all of it across, both sides of the
// centre, each station at its absolute frequency.
TEST(Waterfall, AnIqBandSpansItsRateAroundItsCentre) {
    constexpr int kRate = 48000;
    constexpr double kCenter = 7030000;
    std::vector<test::IqStation> stations(2);
    stations[0].text = "CQ CQ DE W1AW W1AW K";
    stations[0].offsetHz = -5000;
    stations[1].text = "TEST DE OK1XYZ OK1XYZ";
    stations[1].offsetHz = 8020;
    test::IqBand band;
    band.sampleRate = kRate;
    band.noiseIn500Hz = 1e-4;
    const std::vector<float> iq = RenderIq(stations, band);
    Waterfall waterfall(kRate, kCenter);
    waterfall.FeedIq(iq.data(), kRate);
    waterfall.Heard(2, kCenter + 8020, 26, "TEST DE OK1XYZ ");
    waterfall.FeedIq(iq.data() + 2 * kRate, iq.size() / 2 - kRate);
    const WaterfallLayout l = waterfall.Layout();
    EXPECT_DOUBLE_EQ(l.firstHz, kCenter - kRate / 2);
    EXPECT_DOUBLE_EQ(l.columns * l.hzPerColumn, kRate);
    EXPECT_NEAR(l.rows * l.secondsPerRow, static_cast<double>(iq.size() / 2) / kRate, 2 * l.secondsPerRow + 0.1);
    const std::vector<WaterfallLabel> labels = waterfall.Labels();
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].traceX, l.left + std::lround((kCenter + 8020 - l.firstHz) / l.hzPerColumn));

    test::ScratchDir scratch;
    const std::string path = scratch.File("iq.png");
    ASSERT_TRUE(Write(waterfall, path));
    const Image image = ReadPng(path);
    ASSERT_EQ(image.width, l.width());
    // Each station's column, summed down the picture, against the noise
    // 1 to 2 kHz beside it.
    const auto column = [&](double hz) {
        long sum = 0;
        for (int y = l.top; y < image.height; ++y) {
            sum += image.Brightness(l.X(hz), y);
        }
        return sum;
    };
    for (const double offset : {-5000.0, 8020.0}) {
        SCOPED_TRACE(offset);
        const long noise = std::max({column(kCenter + offset - 2000), column(kCenter + offset - 1000),
                                     column(kCenter + offset + 1000), column(kCenter + offset + 2000)});
        EXPECT_GT(column(kCenter + offset), 2 * noise);
    }
}

TEST(Waterfall, AFailedWriteSaysWhy) {
    Waterfall waterfall(8000, 200, 3800);
    const std::vector<float> band = Band(8000, 2, {1000});
    waterfall.Feed(band.data(), band.size());
    formats::OutputFile full;
    ASSERT_TRUE(full.Open("/dev/full"));
    std::string error;
    EXPECT_FALSE(waterfall.Write(full, error));
    EXPECT_NE(error.find("no space"), std::string::npos) << error;
}

} // namespace
} // namespace tolvane::cli
