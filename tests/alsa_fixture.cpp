// SPDX-License-Identifier: MIT
#include "alsa_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace tolvane::test {

// Sets up scratch home directories whose ALSA configuration stands in for real sound hardware.
// Each constructor writes an .asoundrc into its own scratch directory and then points HOME at it,
// since alsa-lib looks for the user's configuration there. HOME belongs to the whole process, so
// the fixture constructed last decides which device "default" means. The two free functions serve
// the other end of a test: one waits for a trace to grow on disk, the other strips its chunk
// markers.
FakeMicrophone::FakeMicrophone(const std::vector<int16_t> &samples) {
    WriteFile(File("IN.raw"), std::string(reinterpret_cast<const char *>(samples.data()), samples.size() * 2));
    WriteFile(File(".asoundrc"), "pcm.!default { type file; slave.pcm \"null\"; file \"/dev/null\"; infile \"" +
                                     File("IN.raw") + "\"; format \"raw\" }\n");
    UseAsHome();
}

FakeMicrophone::FakeMicrophone() {
    WriteFile(File(".asoundrc"), "pcm.!default { type plug; slave.pcm \"tolvane_no_such_device\" }\n");
    UseAsHome();
}

FakeMicrophone::FakeMicrophone(const Config &config) {
    WriteFile(File(".asoundrc"), config.asoundrc);
    UseAsHome();
}

FakeMicrophone FakeMicrophone::LostAfter(int frames, int16_t level) {
    return FakeMicrophone(Config{"pcm_type.tolvane_lost { lib \"" TOLVANE_MORSE_LOST_DEVICE_PLUGIN "\" }\n"
                                 "pcm.!default { type tolvane_lost; frames " +
                                 std::to_string(frames) + "; level " + std::to_string(level) + " }\n"});
}

void FakeMicrophone::UseAsHome() { setenv("HOME", home_.path().c_str(), 1); }

FakeSpeaker::FakeSpeaker() : played_(home_.File("OUT.raw")) {
    WriteFile(home_.File(".asoundrc"),
              "pcm.!default { type file; slave.pcm \"null\"; file \"" + played_ + "\"; format \"raw\" }\n");
    setenv("HOME", home_.path().c_str(), 1);
}

// The last chunk may be short, as substr stops at the end. A trace of 30008 bytes yields 29999 + 7
// = 30006 decisions.
std::string TraceDecisions(const std::string &trace) {
    std::string decisions;
    for (std::size_t start = 0; start < trace.size(); start += 30000) {
        EXPECT_EQ(trace[start], '1') << "chunk at " << start;
        decisions += trace.substr(start + 1, 29999);
    }
    return decisions;
}

// A file that does not exist yet just counts as too small, so waiting may begin before it is
// created.
bool WaitForFileSize(const std::string &path, std::size_t bytes, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        struct stat info {};
        if (stat(path.c_str(), &info) == 0 && static_cast<std::size_t>(info.st_size) >= bytes) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace tolvane::test
