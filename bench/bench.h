// The side-by-side benchmark suite: each row times the library and one or more
// peers doing the same job on the same input, and the runner reports, for every
// peer, the ratio of its time to the library's measured in the same run.
#ifndef PCA_BENCH_BENCH_H
#define PCA_BENCH_BENCH_H

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pca_bench {

// One implementation of a row's job, wrapped as a Google Benchmark body.
struct Candidate {
    std::string name;
    std::function<void(benchmark::State&)> body;
};

// Times op(), whose result is kept from the optimiser; the call is inlined into the
// timing loop, so only the job itself is measured.
template <class Op>
Candidate candidate(std::string name, Op op) {
    return {std::move(name), [op](benchmark::State& state) mutable {
                for (auto _ : state) {
                    auto result = op();
                    benchmark::DoNotOptimize(result);
                    benchmark::ClobberMemory();
                }
            }};
}

// A speed goal: the library at least `ratio` times as fast as `peer`.
struct Target {
    std::string peer;
    double ratio;
};

// A row: the library first, then its peers. check() runs before anything is timed
// and returns an empty string when every candidate gave the same result, else what
// differed.
struct Row {
    std::string name;
    std::size_t bytes_per_op = 0;  // for the throughput column; 0 where it means nothing
    std::vector<Candidate> candidates;
    std::function<std::string()> check;
    std::vector<Target> targets;
};

void add_row(Row row);

// Each family's rows; called once by main before anything is timed.
void add_transcoder_rows();
void add_charset_rows();
void add_profile_rows();
void add_format_rows();

// "" when equal, else a message naming the two candidates and the first difference.
std::string compare_bytes(const std::string& first_name, const std::string& first,
                          const std::string& second_name, const std::string& second);

}  // namespace pca_bench

#endif  // PCA_BENCH_BENCH_H
