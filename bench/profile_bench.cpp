// One key looked up in a profile: GetPrivateProfileString (own read, mended
// bytes, LoadData) beside SimpleIni's own LoadFile + GetValue on the same file,
// for a small and a large profile. Both sides pay the same file-name preparation
// and the same copy into a buffer, so the difference is the load itself.
//
// Run: build/bench/bench/profile_bench   (Release; repetitions are built in)
// At the end the ratio of the medians, mended / SimpleIni, is printed per file.
#include <SimpleIni.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "coding_conv.h"
#include "public_common.h"
#include "temp_folder.h"

namespace {

using Parser = CSimpleIniTempl<char, SI_GenericNoCase<char>, SI_ConvertA<char>>;

constexpr int kBufferSize = 1024;
constexpr int kRepetitions = 20;

struct Profile {
    std::string label;
    std::string path;
    std::string section;  // of the key looked up, in the last section
    std::string key;
};

// At least `sections` sections of `keys` entries each, and more sections until
// the text holds min_bytes.
std::string make_profile(int sections, int keys, std::size_t min_bytes) {
    std::string text;
    for (int s = 0; s < sections || text.size() < min_bytes; ++s) {
        text += "[section_" + std::to_string(s) + "]\n";
        for (int k = 0; k < keys; ++k) {
            text += "key_" + std::to_string(k) + " = value " + std::to_string(s * keys + k) +
                    " ; a comment that is part of the value\n";
        }
        if (s % 7 == 0) {
            text += "; a comment line\n\n";
        }
    }
    return text;
}

Profile write_profile(const std::string& dir, const std::string& label, int sections, int keys,
                      std::size_t min_bytes) {
    const std::string text = make_profile(sections, keys, min_bytes);
    const std::string path = dir + "/" + label + ".ini";
    std::ofstream(path, std::ios::binary) << text;
    const std::size_t last = text.rfind("[section_");
    const std::string section = text.substr(last + 1, text.find(']', last) - last - 1);
    return {label, path, section, "key_" + std::to_string(keys / 2)};
}

// The load as SimpleIni does it on its own: fopen, LoadFile on the open file.
int simpleini_lookup(const Profile& profile, char* buffer) {
    const std::string name = coding_conv_ns::check_str_to_default(profile.path.c_str());
    Parser parser(false, false, false);
    parser.SetSpaces(true);
    parser.SetQuotes(false);
    parser.SetAllowKeyOnly(false);
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) {
        return 0;
    }
    const SI_Error loaded = parser.LoadFile(file);
    std::fclose(file);
    if (loaded != SI_OK) {
        return 0;
    }
    const char* value = parser.GetValue(profile.section.c_str(), profile.key.c_str(), "");
    const std::size_t length = std::strlen(value);
    const std::size_t copied = length < kBufferSize - 1 ? length : kBufferSize - 1;
    std::memcpy(buffer, value, copied);
    buffer[copied] = '\0';
    return static_cast<int>(length);
}

int mended_lookup(const Profile& profile, char* buffer) {
    return GetPrivateProfileString(profile.section.c_str(), profile.key.c_str(), "", buffer,
                                   kBufferSize, profile.path.c_str());
}

template <int (*Lookup)(const Profile&, char*)>
void run_lookup(benchmark::State& state, const Profile& profile) {
    char buffer[kBufferSize];
    for (auto _ : state) {
        benchmark::DoNotOptimize(Lookup(profile, buffer));
        benchmark::ClobberMemory();
    }
}

// The console report, plus the medians kept for the ratio at the end.
class MedianReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void print_ratios(const std::vector<Profile>& profiles) const {
        std::cout << "\nmedian ratio mended / SimpleIni (1.00 = equal):\n";
        for (const Profile& profile : profiles) {
            const auto mended = medians_.find("mended/" + profile.label);
            const auto original = medians_.find("simpleini/" + profile.label);
            if (mended == medians_.end() || original == medians_.end()) {
                continue;
            }
            std::printf("  %-10s %.4f  (%.1f us / %.1f us)\n", profile.label.c_str(),
                        mended->second / original->second, mended->second, original->second);
        }
    }

  private:
    std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    const TempFolder folder;  // removed with the profiles at the end
    const std::string dir = folder.str();
    const std::vector<Profile> profiles = {
        write_profile(dir, "200keys", 10, 20, 0),
        write_profile(dir, "10MB", 0, 50, std::size_t{10} << 20),
    };

    for (const Profile& profile : profiles) {
        char mended[kBufferSize];
        char original[kBufferSize];
        if (mended_lookup(profile, mended) == 0 || simpleini_lookup(profile, original) == 0 ||
            std::strcmp(mended, original) != 0) {
            std::cerr << profile.label << ": the two loads disagree\n";
            return 1;
        }
        benchmark::RegisterBenchmark(("mended/" + profile.label).c_str(), run_lookup<mended_lookup>,
                                     profile)
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("simpleini/" + profile.label).c_str(),
                                     run_lookup<simpleini_lookup>, profile)
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMicrosecond);
    }

    // Interleaving the repetitions of both sides spreads any drift of the
    // machine over both; a flag on the command line still wins.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int arg_count = static_cast<int>(args.size());
    benchmark::Initialize(&arg_count, args.data());

    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios(profiles);
    benchmark::Shutdown();
    return 0;
}
