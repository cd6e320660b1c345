// The runner: checks that every candidate of every row gives the same result, times
// them all with Google Benchmark (repetitions interleaved at random, so that a noisy
// stretch of the machine hits library and peers alike), and prints for each peer
// the median of the per-repetition ratios peer time / library time, with their
// range. A ratio above 1 means the library is faster.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench.h"

namespace pca_bench {
namespace {

// The list is a function-local static, so it exists from the first add_row on. Its order is that
// of the checks, the registrations and the ratio table. Rows are added before main walks the list,
// because a push_back during a loop could move the rows under its references.
std::vector<Row>& rows() {
    static std::vector<Row> all;
    return all;
}

}  // namespace

void add_row(Row row) { rows().push_back(std::move(row)); }

// An empty result means equal, the convention by which main reads row.check.
std::string compare_bytes(const std::string& first_name, const std::string& first,
                          const std::string& second_name, const std::string& second) {
    if (first == second) return {};
    // Passing both ends makes the search stop where the shorter string ends, so a prefix differs
    // at its own length: "ab" against "abc" is reported at byte 2, sizes 2 and 3.
    const auto mismatch = std::mismatch(first.begin(), first.end(), second.begin(), second.end());
    return first_name + " and " + second_name + " differ at byte " +
           std::to_string(mismatch.first - first.begin()) + " (sizes " +
           std::to_string(first.size()) + " and " + std::to_string(second.size()) + ")";
}

namespace {

// Keeps the CPU time of every repetition and shows only each benchmark's median.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Colours only on a terminal, so that a saved run reads as plain text.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_Defaults : OO_Tabular) {}

    // Sorts the runs handed over into times to keep and lines to show. The base class prints just
    // what ends up in shown.
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            if (run.error_occurred) {
                failed_ = true;
                shown.push_back(run);
            } else if (run.run_type == Run::RT_Iteration) {
                // The key is the name given to RegisterBenchmark, so print_ratios finds the times
                // again through benchmark_name.
                auto& times = times_[run.run_name.function_name];
                // A negative index would become a huge number in the cast, so it is raised to 0
                // first.
                const auto index =
                    static_cast<std::size_t>(std::max<int64_t>(run.repetition_index, 0));
                // Times are stored by repetition number, not by arrival. If index 3 came first,
                // the vector would grow to four entries, with 0.0 in slots 0 to 2.
                if (times.size() <= index) times.resize(index + 1, 0.0);
                // This is CPU time per iteration in the benchmark's own unit. The candidates of a
                // row share that unit, so it cancels out in the ratio.
                times[index] = run.GetAdjustedCPUTime();
                // A single repetition has no median to show, so its own line is printed instead.
                if (runs.size() == 1) shown.push_back(run);
            } else if (run.aggregate_name == "median") {
                shown.push_back(run);
            }
        }
        if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    }

    // Null means that no time was recorded under this name, for instance because a filter flag
    // left the benchmark out.
    const std::vector<double>* times(const std::string& name) const {
        const auto found = times_.find(name);
        return found == times_.end() ? nullptr : &found->second;
    }
    bool failed() const { return failed_; }

  private:
    std::map<std::string, std::vector<double>> times_;
    bool failed_ = false;
};

std::string benchmark_name(const Row& row, const Candidate& candidate) {
    return row.name + "/" + candidate.name;
}

// Long jobs are timed in microseconds, short ones in nanoseconds.
bool in_microseconds(const Row& row) { return row.bytes_per_op >= 4096; }

// Takes a copy because it sorts. The values must not be empty, as middle - 1 would wrap around.
// For 3, 1, 2, 10 the middle pair is 2 and 3, giving 2.5.
double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Prints the ratio table; returns the number of targets missed.
int print_ratios(const RatioReporter& reporter) {
    int missed = 0;
    std::printf("\n%-34s %-14s %10s %8s %17s  %s\n", "row", "peer", "lib MB/s", "ratio", "range",
                "target");
    for (const Row& row : rows()) {
        // Candidate 0 is the library by convention; the ones after it are its peers.
        const std::vector<double>* library = reporter.times(benchmark_name(row, row.candidates[0]));
        if (library == nullptr) continue;
        for (std::size_t i = 1; i < row.candidates.size(); ++i) {
            const Candidate& peer = row.candidates[i];
            const std::vector<double>* peer_times = reporter.times(benchmark_name(row, peer));
            if (peer_times == nullptr) continue;
            std::vector<double> ratios;
            // Repetition k of the peer is divided by repetition k of the library. Library times 2
            // and 4 against peer times 6 and 8 give the ratios 3 and 2, hence a median of 2.5.
            for (std::size_t k = 0; k < std::min(library->size(), peer_times->size()); ++k) {
                if ((*library)[k] > 0) ratios.push_back((*peer_times)[k] / (*library)[k]);
            }
            if (ratios.empty()) continue;
            const double ratio = median_of(ratios);
            const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
            char throughput[32] = "";
            if (row.bytes_per_op > 0) {
                // The factor undoes the unit chosen at registration. A row of 1,000,000 bytes with
                // a median of 100 microseconds takes 1e-4 seconds, which prints as 10000 MB/s.
                const double seconds = median_of(*library) * (in_microseconds(row) ? 1e-6 : 1e-9);
                std::snprintf(throughput, sizeof throughput, "%.0f",
                              static_cast<double>(row.bytes_per_op) / seconds / 1e6);
            }
            std::string target;
            for (const Target& goal : row.targets) {
                // Targets are matched by peer name; a peer without one, such as memcpy, keeps an
                // empty last column.
                if (goal.peer != peer.name) continue;
                const bool met = ratio >= goal.ratio;
                missed += met ? 0 : 1;
                char text[48];
                std::snprintf(text, sizeof text, ">= %.2g  %s", goal.ratio, met ? "met" : "MISSED");
                target = text;
            }
            char range[40];
            std::snprintf(range, sizeof range, "%.2f - %.2f", *low, *high);
            std::printf("%-34s %-14s %10s %8.2f %17s  %s\n", row.name.c_str(), peer.name.c_str(),
                        throughput, ratio, range, target.c_str());
        }
    }
    std::printf(
        "\nratio: peer time / library time, median over the repetitions of one run "
        "(above 1: the library is faster)\n");
    return missed;
}

}  // namespace
}  // namespace pca_bench

int main(int argc, char** argv) {
    using namespace pca_bench;
    add_transcoder_rows();
    add_charset_rows();
    add_profile_rows();
    add_format_rows();

    bool checked = true;
    for (const Row& row : rows()) {
        // The loop goes on after a difference, so one run reports every row that disagrees before
        // main gives up.
        const std::string difference = row.check();
        if (!difference.empty()) {
            std::fprintf(stderr, "bench: %s: %s\n", row.name.c_str(), difference.c_str());
            checked = false;
        }
    }
    if (!checked) {
        std::fprintf(stderr, "bench: results differ; nothing timed\n");
        return 1;
    }

    for (const Row& row : rows()) {
        for (const Candidate& candidate : row.candidates) {
            const std::size_t bytes = row.bytes_per_op;
            benchmark::RegisterBenchmark(
                benchmark_name(row, candidate).c_str(),
                [body = candidate.body, bytes](benchmark::State& state) {
                    // The candidate's body runs the timing loop itself, so the iteration count is
                    // final when the bytes are set below.
                    body(state);
                    if (bytes > 0) {
                        state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
                    }
                })
                ->Unit(in_microseconds(row) ? benchmark::kMicrosecond : benchmark::kNanosecond);
        }
    }

    // Defaults first, so that any flag given on the command line overrides them.
    std::vector<char*> arguments = {argv[0]};
    // The argument list points into these strings, so they must stay alive and unchanged while the
    // flags are parsed.
    std::string defaults[] = {"--benchmark_repetitions=9",
                              "--benchmark_enable_random_interleaving=true",
                              "--benchmark_min_time=0.05"};
    for (std::string& flag : defaults) arguments.push_back(flag.data());
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    // Initialize removes the flags it knows from the list and lowers count, so what remains
    // besides the program name is unknown and ends the run before timing.
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    print_ratios(reporter);
    // The exit status reflects benchmark errors; missed targets show up in the table.
    return reporter.failed() ? 1 : 0;
}
