// SPDX-License-Identifier: MIT
// MorseLoaderSend: the synthesiser bound from the loader's own folder.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TolvaneMorseLoader.h"
#include "TolvaneMorseWav.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using tolvane::test::ReadFile;
using tolvane::test::ScratchDir;
using tolvane::test::StdoutCapture;
using tolvane::test::U16;

using SendFunction = int32_t (*)(const char16_t *, const char16_t *, int32_t);

// The loader library as installed in `folder`, opened by path (relative
// paths as given).
class LoaderIn {
  public:
    // RTLD_NOW makes an unresolved symbol fail here and not at the first call, and RTLD_LOCAL
    // keeps the library's symbols out of later lookups. The joined name has a slash even for a
    // folder of ".", so dlopen takes it as a path and does not search the library directories.
    explicit LoaderIn(const std::string &folder)
        : handle_(dlopen((folder + "/libTolvaneMorseLoader.so").c_str(), RTLD_NOW | RTLD_LOCAL)) {
        EXPECT_NE(handle_, nullptr) << dlerror();
        // The expectation above does not stop the constructor, so the handle is tested again: on
        // Linux dlsym takes a null handle as a search of the whole process.
        send_ = handle_ != nullptr ? reinterpret_cast<SendFunction>(dlsym(handle_, "MorseLoaderSend")) : nullptr;
    }
    ~LoaderIn() {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }
    // A copy would close the same handle a second time, giving back a reference that it never
    // took.
    LoaderIn(const LoaderIn &) = delete;
    LoaderIn &operator=(const LoaderIn &) = delete;

    // Passes the arguments on as they are, nulls included, so a test sees the loader's own checks.
    // It needs send_ resolved, and the library stays open only as long as this object lives.
    int32_t Send(const char16_t *text, const char16_t *filename, int32_t wpm) const {
        return send_(text, filename, wpm);
    }

  private:
    void *handle_;
    SendFunction send_ = nullptr;
};

// A folder holding a copy of the loader and, as the synthesiser, `synth`
// (or nothing).
std::string FolderWithLoader(const ScratchDir &dir, const std::string &synth) {
    // copy_file throws when the target exists, so a ScratchDir can be filled this way only once.
    fs::copy_file(TOLVANE_MORSE_LIBRARY_DIR "/libTolvaneMorseLoader.so", dir.File("libTolvaneMorseLoader.so"));
    if (!synth.empty()) {
        // Whatever file `synth` names, the copy takes the synthesiser's name, which lets a test
        // put a wrong file in its place.
        fs::copy_file(synth, dir.File("libTolvaneMorseWav.so"));
    }
    return dir.path();
}

TEST(LoaderTest, SendLeavesExactlyWhatADirectCallLeaves) {
    ScratchDir dir;
    const LoaderIn loader(TOLVANE_MORSE_LIBRARY_DIR);
    for (const int32_t wpm : {20, 12, 10000}) {
        const std::string viaLoader = dir.File("loader.wav");
        const std::string direct = dir.File("direct.wav");
        // Each capture is taken before the next call prints, so the two summaries stay apart.
        StdoutCapture loaderPrinted;
        EXPECT_EQ(loader.Send(u"paris 73", U16(viaLoader).c_str(), wpm), TOLVANE_MORSE_LOADER_OK);
        const std::string loaderSummary = loaderPrinted.Take();
        StdoutCapture directPrinted;
        EXPECT_EQ(TexttoMorseWAV(u"paris 73", U16(direct).c_str(), wpm), TOLVANE_MORSE_WAV_OK);
        const std::string directSummary = directPrinted.Take();
        EXPECT_EQ(ReadFile(viaLoader), ReadFile(direct)) << wpm;
        std::string expectedSummary = directSummary;
        // The summary names the file written, so the two texts differ there, and the loader's path
        // is put in place of the direct one. If the path were not in the summary, replace would
        // throw and the test would fail.
        expectedSummary.replace(directSummary.find(direct), direct.size(), viaLoader);
        EXPECT_EQ(loaderSummary, expectedSummary);
    }
}

TEST(LoaderTest, SynthesiserResultsComeThrough) {
    ScratchDir dir;
    const LoaderIn loader(TOLVANE_MORSE_LIBRARY_DIR);
    const std::u16string out = U16(dir.File("x.wav"));
    EXPECT_EQ(loader.Send(u"e", out.c_str(), 0), TOLVANE_MORSE_WAV_ZERO_SPEED);
    // 150 units are within what the loader itself takes (199 pass in the next test), so this
    // refusal is the synthesiser's.
    EXPECT_EQ(loader.Send(std::u16string(150, u'e').c_str(), out.c_str(), 20), TOLVANE_MORSE_WAV_TEXT_TOO_LONG);
    // The folder "no" was never made, so the file cannot be created.
    EXPECT_EQ(loader.Send(u"e", U16(dir.File("no/x.wav")).c_str(), 20), TOLVANE_MORSE_WAV_CANNOT_CREATE);
    // On Linux /dev/full opens normally but fails writes as a full disk would, which gets past
    // creation to the write error.
    EXPECT_EQ(loader.Send(u"e", u"/dev/full", 20), TOLVANE_MORSE_WAV_WRITE_FAILED);
}

TEST(LoaderTest, ArgumentsThatCannotBeCopiedAreRefused) {
    ScratchDir dir;
    const LoaderIn loader(TOLVANE_MORSE_LIBRARY_DIR);
    const std::u16string out = U16(dir.File("x.wav"));
    const std::string base = dir.path() + "/";
    // Pads the whole path to 199 characters: a base of 30 gets 169 times 'n'. The subtraction is
    // unsigned, so the scratch path must be shorter than 199.
    const std::u16string longName = U16(base + std::string(199 - base.size(), 'n'));
    const std::u16string tooLongName = longName + u"n";
    // The limit lies between 199 and 200 units for text and file name alike. Text of 199 units
    // passes the loader and gets the synthesiser's refusal, while 200 gets the loader's, so the
    // code tells which of them refused. The é takes two bytes in UTF-8, which shows that units are
    // counted and not bytes.
    const struct {
        const char *what;
        std::u16string text;
        const char16_t *filename;
        int32_t result;
    } cases[] = {
        {"text of 199 units", std::u16string(199, u'\u00E9'), out.c_str(), TOLVANE_MORSE_WAV_TEXT_TOO_LONG},
        {"text of 200 units", std::u16string(200, u'e'), out.c_str(), TOLVANE_MORSE_LOADER_TEXT_TOO_LONG},
        {"file name of 199 units", u"e", longName.c_str(), TOLVANE_MORSE_LOADER_OK},
        {"file name of 200 units", u"e", tooLongName.c_str(), TOLVANE_MORSE_LOADER_FILENAME_TOO_LONG},
        {"null file name", u"e", nullptr, TOLVANE_MORSE_LOADER_NULL_ARGUMENT},
    };
    for (const auto &c : cases) {
        const StdoutCapture quiet;
        EXPECT_EQ(loader.Send(c.text.c_str(), c.filename, 20), c.result) << c.what;
    }
    // Null text is tried apart from the table, whose text is a string object and cannot be null.
    EXPECT_EQ(loader.Send(nullptr, out.c_str(), 20), TOLVANE_MORSE_LOADER_NULL_ARGUMENT);
    // The refused calls that named x.wav must not have created it, nor the next line's over-long
    // name, rebuilt here as a narrow string.
    EXPECT_FALSE(tolvane::test::FileExists(dir.File("x.wav")));
    EXPECT_FALSE(tolvane::test::FileExists(base + std::string(200 - base.size(), 'n')));
}

TEST(LoaderTest, MissingOrWrongSynthesiserCreatesNoFile) {
    const struct {
        const char *what;
        std::string synth;
        int32_t result;
    } cases[] = {
        {"missing", "", TOLVANE_MORSE_LOADER_NOT_LOADED},
        {"not a library", TOLVANE_MORSE_SOURCE_DIR "/README.md", TOLVANE_MORSE_LOADER_NOT_LOADED},
        {"without the entry", TOLVANE_MORSE_LIBRARY_DIR "/libTolvaneMorseAudioDecode.so",
         TOLVANE_MORSE_LOADER_NO_ENTRY},
    };
    for (const auto &c : cases) {
        // A new folder for each case, as the loader cannot be copied over an earlier copy.
        ScratchDir dir;
        const LoaderIn loader(FolderWithLoader(dir, c.synth));
        EXPECT_EQ(loader.Send(u"paris", U16(dir.File("x.wav")).c_str(), 20), c.result) << c.what;
        EXPECT_FALSE(tolvane::test::FileExists(dir.File("x.wav"))) << c.what;
    }
}

// The synthesiser is loaded from the loader's folder only: a copy of the
// loader elsewhere never picks up the one this process already has.
TEST(LoaderTest, SynthesiserComesFromTheLoadersOwnFolder) {
    ScratchDir dir;
    const LoaderIn loader(FolderWithLoader(dir, ""));
    // Getting the synthesiser's own refusal proves that it is present in this process, so the
    // result below cannot come from its being absent altogether.
    EXPECT_EQ(TexttoMorseWAV(nullptr, nullptr, 20), TOLVANE_MORSE_WAV_NULL_ARGUMENT); // loaded here
    EXPECT_EQ(loader.Send(u"e", U16(dir.File("x.wav")).c_str(), 20), TOLVANE_MORSE_LOADER_NOT_LOADED);
}

// A loader opened by a relative name keeps to the folder that name meant
// when it was loaded: after the host changes directory, a synthesiser
// planted in the new working directory (here one without the entry) is
// never the one that runs.
TEST(LoaderTest, ChangingDirectoryCannotRedirectALoaderOpenedByARelativeName) {
    ScratchDir installed;
    ScratchDir planted;
    FolderWithLoader(installed, TOLVANE_MORSE_LIBRARY_DIR "/libTolvaneMorseWav.so");
    fs::copy_file(TOLVANE_MORSE_LIBRARY_DIR "/libTolvaneMorseAudioDecode.so", planted.File("libTolvaneMorseWav.so"));
    // With a loader here too, the relative name still leads to a real file after the change of
    // directory. A loader that looked it up again would find the synthesiser without the entry and
    // not return OK.
    fs::copy_file(TOLVANE_MORSE_LIBRARY_DIR "/libTolvaneMorseLoader.so", planted.File("libTolvaneMorseLoader.so"));
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow.
    const fs::path before = fs::current_path();
    fs::current_path(installed.path());
    {
        const LoaderIn loader(".");
        // The move comes after the loader is opened and before its first send, so a folder worked
        // out only at the send would be the wrong one.
        fs::current_path(planted.path());
        StdoutCapture quiet;
        const int32_t result = loader.Send(u"e", U16(planted.File("x.wav")).c_str(), 20);
        quiet.Take();
        EXPECT_EQ(result, TOLVANE_MORSE_LOADER_OK);
    }
    fs::current_path(before);
}

// Sends from several threads at once each give the file a send alone gives.
TEST(LoaderTest, ConcurrentSendsEachGiveTheirOwnFile) {
    ScratchDir dir;
    const LoaderIn loader(TOLVANE_MORSE_LIBRARY_DIR);
    const char16_t *texts[] = {u"paris", u"cq de tolvane", u"73", u"sos sos", u"e", u"qrz", u"tt", u"5nn"};
    std::vector<std::string> alone;
    const StdoutCapture quiet;
    // The reference files are all made before any thread starts; the threads then only read
    // `alone`, so it needs no lock.
    for (int i = 0; i < 8; ++i) {
        const std::string path = dir.File("alone" + std::to_string(i) + ".wav");
        EXPECT_EQ(loader.Send(texts[i], U16(path).c_str(), 25), TOLVANE_MORSE_LOADER_OK);
        alone.push_back(ReadFile(path));
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // `i` is captured by value because the loop goes on changing it. The rest is by reference
        // and outlives the threads, which are joined below.
        threads.emplace_back([&, i] {
            for (int round = 0; round < 5; ++round) {
                // Thread and round are both in the name (t3_4.wav), so no two sends write the same
                // file.
                const std::string path = dir.File("t" + std::to_string(i) + "_" + std::to_string(round) + ".wav");
                // Even threads go through the loader and odd ones call directly, so both ways into
                // the synthesiser run at once. The single check below needs both OK codes to be
                // the same value.
                const int32_t result = i % 2 == 0 ? loader.Send(texts[i], U16(path).c_str(), 25)
                                                  : TexttoMorseWAV(texts[i], U16(path).c_str(), 25);
                EXPECT_EQ(result, TOLVANE_MORSE_WAV_OK);
                // Compared inside EXPECT_TRUE so that a mismatch prints the thread and round, not
                // two whole WAV files.
                EXPECT_TRUE(ReadFile(path) == alone[static_cast<std::size_t>(i)]) << i << " " << round;
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
}

} // namespace
