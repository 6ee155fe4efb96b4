// db_save and db_load of the whole station database image. Targets:
// both under 5 ms median (the save runs on the window thread).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../bench_scratch.h"
#include "core/crc16.h"
#include "core/db.h"

namespace {

// The database file in a scratch folder of the run's own, removed at its
// end; ok() is false when no folder could be made.
class DbFileDir {
public:
    DbFileDir() : dir_("dbbench") {
        if (!dir_.ok()) return;
        file_ = dir_.path() + "/ALE.DAT";
        db_reset_for_test();
        db_set_file_name(file_.c_str());
        db_load();
        db_save();
    }
    ~DbFileDir() {
        if (dir_.ok()) db_set_file_name(nullptr);
    }
    DbFileDir(const DbFileDir&) = delete;
    DbFileDir& operator=(const DbFileDir&) = delete;
    bool ok() const { return dir_.ok(); }

private:
    BenchScratchDir dir_;
    std::string file_;
};

void BM_DbSave(benchmark::State& state) {
    DbFileDir dir;
    if (!dir.ok()) {
        state.SkipWithError("no scratch folder under TMPDIR");
        return;
    }
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop's value, unread by design
    for (auto _ : state) db_save();
}
BENCHMARK(BM_DbSave)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_DbLoad(benchmark::State& state) {
    DbFileDir dir;
    if (!dir.ok()) {
        state.SkipWithError("no scratch folder under TMPDIR");
        return;
    }
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop's value, unread by design
    for (auto _ : state) {
        db_reset_for_test();
        db_load();
        benchmark::DoNotOptimize(db_loaded());
    }
}
BENCHMARK(BM_DbLoad)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The CRC over a whole database image, as every load and save folds it:
// the block routine (carry-less multiplication where the processor has it)
// and the tables alone.
template <void (*Fold)(const void*, std::size_t, int*)>
void BM_Crc16Image(benchmark::State& state) {
    std::vector<unsigned char> image(sizeof(StationDatabase));
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i * 131 + (i >> 9));
    for (auto _ : state) {
        int crc = 0xFFFF;
        Fold(image.data(), image.size(), &crc);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(image.size()));
}
BENCHMARK_TEMPLATE(BM_Crc16Image, crc16_block)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Crc16Image, crc16_block_tables)->Unit(benchmark::kMicrosecond);

}  // namespace
